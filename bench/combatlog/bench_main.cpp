// The combat-log benchmark's program:
//   bench_combatlog generate <path> <bytes>   writes a realistic combat log
//   bench_combatlog generate-raid <path> <bytes>   writes one of another shape
//   bench_combatlog guids <count>             prints the first player GUIDs of such a log
//   bench_combatlog read <path> <guid>...     reads it for the GUIDs and prints the points
//                                             kept and the peak memory in KiB

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "generate_log.h"
#include "source-stats/combat_log.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: bench_combatlog generate|generate-raid <path> <bytes> | guids <count> | "
                 "read <path> "
                 "<guid>...\n");
    return 2;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    std::string command = argv[1];
    if ((command == "generate" || command == "generate-raid") && argc == 4) {
        auto generate = command == "generate" ? bench::generate_log : bench::generate_raid_log;
        if (!generate(argv[2], std::strtoull(argv[3], nullptr, 10))) {
            std::fprintf(stderr, "couldn't write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (command == "guids") {
        auto guids = bench::player_guids();
        std::size_t count = std::strtoul(argv[2], nullptr, 10);
        for (std::size_t i = 0; i < count && i < guids.size(); ++i)
            std::printf("%s\n", guids[i].c_str());
        return 0;
    }
    if (command == "read" && argc >= 4) {
        std::vector<std::string> wanted(argv + 3, argv + argc);
        auto points = sources::stats::combat_log::read({argv[2]}, wanted);
        std::size_t kept = 0;
        for (const auto& [guid, list] : points)
            kept += list.size();
        std::printf("points %zu peak_kib %ld\n", kept, peak_kib());
        return 0;
    }
    return usage();
}
