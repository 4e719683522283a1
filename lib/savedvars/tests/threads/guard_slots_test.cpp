#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "mapping_guard.h"

namespace savedvars {
namespace {

// Mappings come and go on other threads while a watched file, cut short, faults: the
// guard only ever puts zeros over the part of the mapping that faulted, never over memory
// of another watch, nor of two watches taken as one. Here the other threads watch, in
// turn in the same slots, the first page before the file's end and a stretch of memory
// past the mapping: a range read half from one and half from the other would cover both
// the faulting page and that memory.
TEST(GuardSlots, AFaultMeetsOnlyItsOwnWatchWhileOthersComeAndGo) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t file_bytes = 16 * page;
    char* const base = static_cast<char*>(
        mmap(nullptr, 2 * file_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    char* const beyond = base + file_bytes;
    std::memset(beyond, 0xAA, file_bytes);
    const int fd = memfd_create("guard-slots", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string text(file_bytes, 'x');

    std::atomic<bool> done{false};
    std::vector<std::thread> others;
    for (int t = 0; t < 3; ++t) {
        others.emplace_back([&] {
            while (!done.load(std::memory_order_relaxed)) {
                if (const std::optional<int> ticket = mapping_guard::watch(base, page)) {
                    mapping_guard::unwatch(*ticket);
                }
                if (const std::optional<int> ticket =
                        mapping_guard::watch(beyond + page, file_bytes - page)) {
                    mapping_guard::unwatch(*ticket);
                }
            }
        });
    }

    int faults = 0;
    bool untouched = true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (untouched && std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(ftruncate(fd, 0), 0);
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        ASSERT_NE(mmap(base, file_bytes, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0), MAP_FAILED);
        const std::optional<int> ticket = mapping_guard::watch(base, file_bytes);
        if (!ticket) {
            continue;  // every slot taken by the others for a moment
        }
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(page)), 0);
        volatile const char* last = base + file_bytes - 1;
        EXPECT_EQ(*last, 0);
        EXPECT_EQ(mapping_guard::missing_from(*ticket), file_bytes - page);
        mapping_guard::unwatch(*ticket);
        untouched = beyond[0] == '\xAA' && beyond[file_bytes - 1] == '\xAA';
        ++faults;
    }
    done = true;
    for (std::thread& other : others) {
        other.join();
    }
    EXPECT_TRUE(untouched) << "zeros went past the mapping after " << faults << " faults";
    EXPECT_GT(faults, 0);
    close(fd);
    munmap(base, 2 * file_bytes);
}

}  // namespace
}  // namespace savedvars
