// The application's page in the real window "main", on the test display.
#include <gtest/gtest.h>

namespace app::web {
namespace {}  // namespace
}  // namespace app::web
