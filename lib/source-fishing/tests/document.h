#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "source-api/parse_document.h"

namespace sources::fishing::testing {

using sources::test_support::parse;

// A fishing file of data version 5 holding the given entries of "characters".
inline std::string fishing_file(std::string_view characters, std::string_view extra = "") {
    return "OrvaneFishingDB = { schema = 5, " + std::string(extra) + " characters = {" +
           std::string(characters) + "} }";
}

// One valid character entry with `fields` added to it.
inline std::string entry(std::string_view guid, std::string_view fields = "") {
    return "[\"" + std::string(guid) + "\"] = { name = \"Ayla\", realm = \"Silvermoon\", " +
           std::string(fields) + " },";
}

// A valid catch with `fields` added to it.
inline std::string catch_with(int id, std::string_view fields = "") {
    return "{ id = " + std::to_string(id) + ", time = 1700000000, itemID = 6291, quantity = 1, " +
           "mapID = 1429, " + std::string(fields) + " },";
}

}  // namespace sources::fishing::testing
