/*
 * Checks the name json_kind gives each JSON value type. Signed and unsigned integers are both
 * "integer", and a binary value is named "object", the same as an object.
 */
#include "source-api/json_kind.h"

#include <gtest/gtest.h>

namespace sources {
namespace {

TEST(JsonKind, NamesEachType) {
    struct Case {
        nlohmann::json value;
        std::string kind;
    } cases[] = {
        {nullptr, "null"},
        {false, "boolean"},
        {-1, "integer"},
        {18446744073709551615u, "integer"},
        {1.5, "floating point"},
        {"1", "string"},
        {nlohmann::json::array(), "array"},
        {nlohmann::json::object(), "object"},
        {nlohmann::json::binary({1}), "object"},
    };
    // The streamed type name labels whichever case fails.
    for (const auto& c : cases)
        EXPECT_EQ(json_kind(c.value), c.kind) << c.value.type_name();
}

}  // namespace
}  // namespace sources
