#pragma once
// For the sources' tests: a Document from saved-variables text that must parse.

#include <string_view>

#include <gtest/gtest.h>

#include "savedvars/parser.h"

namespace sources::test_support {

// The parsed document; a parse error fails the test and gives an empty document.
inline savedvars::Document parse(std::string_view text) {
    auto document = savedvars::parse(text);
    EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().display());
    return document ? std::move(*document) : savedvars::Document{};
}

}  // namespace sources::test_support
