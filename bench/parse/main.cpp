// The parse benchmark's helper; bench/parse.sh drives it.
//   generate <path> <min-bytes>   write the stats file
//   time <path>                   CPU seconds of mapping the file and of parsing it
//   memory <path>                 peak resident bytes added by mapping and parsing it
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generate.h"
#include "measure.h"
#include "savedvars/parser.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: savedvars-parse-bench generate <path> <min-bytes> | time <path> | "
                 "memory <path>\n");
    return 2;
}

// One run per process, so that every run starts from a fresh heap as lua5.4 does.
int time_parse(const std::string& path) {
    const double start = bench::cpu_seconds();
    const auto file = bench::MappedFile::open(path);
    const double mapped = bench::cpu_seconds();
    if (!file) {
        std::fprintf(stderr, "couldn't read %s\n", path.c_str());
        return 1;
    }
    const auto document = savedvars::parse(file->text());
    const double parsed = bench::cpu_seconds();
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().display().c_str());
        return 1;
    }
    std::printf("%.6f %.6f\n", mapped - start, parsed - mapped);
    std::fflush(stdout);
    // Freeing the document is not part of loading it.
    std::_Exit(0);
}

int peak_memory(const std::string& path) {
    const std::size_t baseline = bench::resident_bytes();
    const auto file = bench::MappedFile::open(path);
    if (!file) {
        std::fprintf(stderr, "couldn't read %s\n", path.c_str());
        return 1;
    }
    const auto document = savedvars::parse(file->text());
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().display().c_str());
        return 1;
    }
    std::printf("%zu\n", bench::peak_resident_bytes() - baseline);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string mode = argv[1];
    const std::string path = argv[2];
    if (mode == "generate" && argc == 4) {
        return bench::generate_stats_file(path, std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    }
    if (mode == "time" && argc == 3) {
        return time_parse(path);
    }
    if (mode == "memory" && argc == 3) {
        return peak_memory(path);
    }
    return usage();
}
