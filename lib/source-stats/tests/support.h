#pragma once
// Helpers shared by the stats source's tests: documents from saved-variables text,
// a temporary folder, and combat-log lines.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "source-api/parse_document.h"

namespace sources::stats::testing {

using sources::test_support::parse;

// A stats file for one character; `more` goes inside the global table.
inline std::string stats_text(const std::string& guid, const std::string& more = "") {
    return "OrvaneStatsCharDB = {\n  schema = 2,\n  character = { guid = \"" + guid +
           "\", firstName = \"Ayla\", realm = \"Silvermoon\", game = \"retail\" },\n" + more +
           "\n}\n";
}

class TempDir {
  public:
    TempDir() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("source-stats-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string write(const std::string& name, const std::string& bytes) const {
        auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }

  private:
    std::filesystem::path path_;
};

inline std::string join(const std::vector<std::string>& fields) {
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out += ',';
        out += fields[i];
    }
    return out;
}

// A spell-cast line as the game writes it with advanced logging: `guid` stands as the
// caster and again at field 12 followed by an empty owner GUID; the position is at
// fields 26 (y) and 27 (x), the field after it holds `zero`. The target is a creature of
// instance `instance`.
inline std::string cast_line(const std::string& timestamp, const std::string& guid,
                             const std::string& x, const std::string& y,
                             const std::string& zero = "0", const std::string& instance = "2549") {
    std::vector<std::string> fields = {"SPELL_CAST_SUCCESS",
                                       guid,
                                       "\"Ayla-Silvermoon\"",
                                       "0x511",
                                       "0x0",
                                       "Creature-0-3892-" + instance + "-12345-208478-0004ABCDE",
                                       "\"Boss, the Big\"",
                                       "0xa48",
                                       "0x0",
                                       "1234",
                                       "\"Fire, Ball\"",
                                       "0x4",
                                       guid,
                                       "0000000000000000"};
    for (int i = 0; i < 12; ++i)
        fields.push_back(i == 0 ? "100" : "0");
    fields.insert(fields.end(), {y, x, zero, "70", "0"});
    return timestamp + "  " + join(fields);
}

}  // namespace sources::stats::testing
