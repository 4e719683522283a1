// The parse benchmark's helper; bench/parse.sh drives it.
//   generate <shape> <path> <min-bytes>   write a file of one of the shapes
//   read <path>                           read_document the file, as the application does
//   run <program> <argument>...           run a program; print its CPU seconds, wall
//                                         seconds and peak resident bytes
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "generate.h"
#include "uploader-core/sync.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: savedvars-parse-bench generate <shape> <path> <min-bytes> | read <path> "
                 "| run <program> <argument>...\n");
    return 2;
}

int read(const std::string& path) {
    const auto document = core::read_document(path);
    if (!document) {
        std::fprintf(stderr, "%s\n", document.error().display().c_str());
        return 1;
    }
    return document->assignments().empty() ? 1 : 0;
}

double seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// The whole process, from start to exit: what a user waits for.
int run(char** argv) {
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) {
        return 1;
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        return 1;
    }
    const double wall = static_cast<double>(end.tv_sec - start.tv_sec) +
                        static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    std::printf("%.6f %.6f %ld\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), wall,
                usage.ru_maxrss * 1024);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string mode = argv[1];
    if (mode == "generate" && argc == 5) {
        return bench::generate(argv[2], argv[3], std::strtoull(argv[4], nullptr, 10)) ? 0 : 1;
    }
    if (mode == "read" && argc == 3) {
        return read(argv[2]);
    }
    if (mode == "run") {
        return run(argv + 2);
    }
    return usage();
}
