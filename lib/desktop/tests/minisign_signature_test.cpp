// Signatures of large files, made by the minisign tool, checked without a copy of the file in
// the process's own memory. The legacy kind maps the file, whose pages count as resident but
// are the file's, shared with the page cache; the process's anonymous memory is what a copy
// would grow.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "desktop/minisign_signature.h"
#include "update-test/release_kit.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// The process's anonymous resident memory in KiB: its heap, stacks and private copies, not
// the pages of files it maps.
std::optional<long> anonymous_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) {
            return std::stol(line.substr(8));
        }
    }
    return std::nullopt;
}

// The most anonymous memory the process held while `work` ran, sampled from another thread.
template <typename Work>
long peak_anonymous_kib(Work work) {
    std::atomic<bool> done = false;
    std::atomic<long> peak = anonymous_kib().value_or(0);
    std::thread sampler([&] {
        while (!done) {
            peak = std::max(peak.load(), anonymous_kib().value_or(0));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    work();
    done = true;
    sampler.join();
    return peak;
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
        const auto before = anonymous_kib();
        if (!before) {
            GTEST_SKIP() << "this system doesn't tell a process's anonymous memory";
        }
        std::expected<void, std::string> verified;
        const long peak =
            peak_anonymous_kib([&] { verified = verify_minisign(*key, signature, file); });
        ASSERT_TRUE(verified) << verified.error();
        // A tenth of the file: room for the allocator, far below a copy of the file.
        EXPECT_LT(peak - *before, static_cast<long>(kSize / 1024 / 10));
    }
}

}  // namespace
}  // namespace desktop
