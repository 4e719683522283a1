// Signatures of large files, made by the minisign tool, checked without a copy of the file in
// the process's own memory. The legacy kind maps the file, whose pages count as resident but
// are the file's, shared with the page cache; the process's anonymous memory is what a copy
// would grow.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "desktop/minisign_signature.h"
#include "update-test/release_kit.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// The process's anonymous resident memory in KiB: its heap, stacks and private copies, not
// the pages of files it maps. It allocates nothing, so that sampling it often doesn't itself
// grow the heap (freed blocks that a sanitizer holds back would count).
std::optional<long> anonymous_kib() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::array<char, 4096> text{};
    const ssize_t size = ::read(fd, text.data(), text.size() - 1);
    ::close(fd);
    if (size <= 0) {
        return std::nullopt;
    }
    const char* line = std::strstr(text.data(), "\nRssAnon:");
    if (line == nullptr) {
        return std::nullopt;
    }
    return std::strtol(line + std::strlen("\nRssAnon:"), nullptr, 10);
}

// How much the process's anonymous memory grew, at most, while `work` ran, sampled from
// another thread. The growth counts from the sampler's own first sample, so that starting the
// thread (its stack, and a sanitizer's bookkeeping for it) isn't taken for the work's.
template <typename Work>
std::optional<long> anonymous_growth_kib(Work work) {
    std::atomic<bool> started = false;
    std::atomic<bool> done = false;
    std::atomic<long> before = 0;
    std::atomic<long> peak = 0;
    std::thread sampler([&] {
        before = anonymous_kib().value_or(0);
        peak = before.load();
        started = true;
        while (!done) {
            peak = std::max(peak.load(), anonymous_kib().value_or(0));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    while (!started) {
        std::this_thread::yield();
    }
    work();
    done = true;
    sampler.join();
    if (!anonymous_kib()) {
        return std::nullopt;
    }
    return peak - before;
}

TEST(MinisignSignature, ALargeFileIsCheckedInSmallMemory) {
    update_test::TempFolder folder;
    fs::create_directories(folder.path() / "keys");
    const update_test::MinisignKeys keys(folder.path() / "keys");
    auto key = parse_minisign_public_key(keys.public_key());
    ASSERT_TRUE(key) << key.error();

    const fs::path file = folder.path() / "release.tar.gz";
    constexpr std::uintmax_t kSize = 160ull * 1024 * 1024;
    update_test::write_file(file, "start");
    fs::resize_file(file, kSize);
    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        const std::string signature = keys.sign(file, legacy);
        std::expected<void, std::string> verified;
        const auto growth =
            anonymous_growth_kib([&] { verified = verify_minisign(*key, signature, file); });
        if (!growth) {
            GTEST_SKIP() << "this system doesn't tell a process's anonymous memory";
        }
        ASSERT_TRUE(verified) << verified.error();
        // A tenth of the file: room for the allocator, far below a copy of the file.
        EXPECT_LT(*growth, static_cast<long>(kSize / 1024 / 10));
    }
}

}  // namespace
}  // namespace desktop
