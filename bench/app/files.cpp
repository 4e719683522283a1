// Writes the bench's game folder: `count` characters, each with a stats saved-variables
// file of about `bytes` bytes, under <root>/_retail_/WTF/Account/BENCH.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "generate.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s ROOT COUNT BYTES\n", argv[0]);
        return 2;
    }
    const std::filesystem::path account =
        std::filesystem::path(argv[1]) / "_retail_/WTF/Account/BENCH";
    const int count = std::atoi(argv[2]);
    const auto bytes = static_cast<std::size_t>(std::atoll(argv[3]));
    for (int i = 0; i < count; ++i) {
        const auto folder =
            account / "Benchrealm" / ("Char" + std::to_string(i)) / "SavedVariables";
        std::filesystem::create_directories(folder);
        if (!bench::generate("stats", (folder / "Orvane_Stats.lua").string(), bytes)) {
            std::fprintf(stderr, "can't write %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
