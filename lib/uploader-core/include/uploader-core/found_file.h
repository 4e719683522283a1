#pragma once
// One discovered saved-variables file, as discovery lists it. A plain value; the list
// holding it is rebuilt by every scan.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace core {

struct FoundFile {
    std::string source;       // the id of the source that reads the file
    std::string path;         // full path
    std::string game_folder;  // e.g. "_retail_"
    std::string account;
    std::optional<std::string> realm;      // per-character files only
    std::optional<std::string> character;  // per-character files only
    std::optional<std::uint64_t> modified;  // Unix seconds; none before 1970 or unreadable
    std::uint64_t bytes = 0;
    std::string core_file;  // the account's "SavedVariables/Orvane.lua", existing or not

    bool operator==(const FoundFile&) const = default;
};

// Keys in field order; absent optionals are written as null.
nlohmann::ordered_json to_json(const FoundFile& file);

}  // namespace core
