#include "source-fishing/fishing.h"

#include <gtest/gtest.h>

namespace sources::fishing {
namespace {

TEST(Fishing, Identity) {
    Fishing fishing;
    EXPECT_EQ(fishing.id(), "fishing");
    EXPECT_EQ(fishing.file_name(), "Orvane_Fishing.lua");
}

}  // namespace
}  // namespace sources::fishing
