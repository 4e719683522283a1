#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "savedvars/parser.h"

namespace savedvars {
namespace {

// Several files read at once, the first of them in this process: the guard over their
// mappings goes in place while other threads already map and parse.
TEST(MappedFilesOnThreads, ReadAtOnceFromTheFirstFile) {
    constexpr int kThreads = 8;
    std::latch start(kThreads);
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::string text;
            for (int i = 0; text.size() < 100'000; ++i) {
                text += "A" + std::to_string(i) + " = { x = " + std::to_string(t) + " }\n";
            }
            const int fd = memfd_create("mapped-threads", 0);
            if (fd < 0 ||
                write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
                results[static_cast<std::size_t>(t)] = "no file";
                start.count_down();
                return;
            }
            start.arrive_and_wait();
            // Some threads come once the guard is in place, others while it goes in.
            std::this_thread::sleep_for(std::chrono::milliseconds(t % 2 == 0 ? 0 : 20));
            std::optional<FileBytes> mapped = FileBytes::map(fd, text.size());
            if (!mapped) {
                results[static_cast<std::size_t>(t)] = "not mapped";
            } else if (const auto document = parse_file(std::move(*mapped))) {
                results[static_cast<std::size_t>(t)] =
                    std::to_string(*document->get("A0")->as_table()->get_str("x")->as_int());
            } else {
                results[static_cast<std::size_t>(t)] = document.error().display();
            }
            close(fd);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[static_cast<std::size_t>(t)], std::to_string(t));
    }
}

}  // namespace
}  // namespace savedvars
