#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "source-api/parse_document.h"

namespace sources::guild::testing {

using sources::test_support::parse;

// A guild file of data version 1 holding the given entries of "characters".
inline std::string guild_file(std::string_view characters, std::string_view extra = "") {
    return "OrvaneGuildDB = { schema = 1, " + std::string(extra) + " characters = {" +
           std::string(characters) + "} }";
}

// One valid character entry; `fields` is added to the entry table.
inline std::string entry(std::string_view guid, std::string_view fields = "",
                         std::string_view character_fields = "") {
    std::string g(guid);
    return "[\"" + g + "\"] = { character = { guid = \"" + g +
           "\", firstName = \"Ayla\", realm = \"Silvermoon\", game = \"retail\", class = "
           "\"MAGE\", race = \"Human\", faction = \"Alliance\", " +
           std::string(character_fields) + " }, " + std::string(fields) + " },";
}

}  // namespace sources::guild::testing
