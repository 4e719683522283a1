/*
 * Checks that parse reads the single assignment X = 1 into a document whose X is the int 1.
 */
#include <gtest/gtest.h>

#include "savedvars/parser.h"

namespace savedvars {
namespace {

TEST(Parse, ReadsAnAssignment) {
    const auto document = parse("X = 1");
    ASSERT_TRUE(document.has_value());
    ASSERT_NE(document->get("X"), nullptr);
    EXPECT_EQ(*document->get("X")->as_int(), 1);
}

}  // namespace
}  // namespace savedvars
