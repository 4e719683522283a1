// Signatures of large files, made by the minisign tool, checked without reading the file into
// memory: both kinds read it in blocks.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "desktop/minisign_signature.h"
#include "update-test/release_kit.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

// The process's peak resident memory in KiB, counted from the last `reset_peak`.
std::optional<long> peak_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return std::nullopt;
}

bool reset_peak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return clear.good();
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
        if (!reset_peak()) {
            GTEST_SKIP() << "this system can't reset the peak memory of a process";
        }
        const auto before = peak_kib();
        ASSERT_TRUE(before);
        auto verified = verify_minisign(*key, signature, file);
        ASSERT_TRUE(verified) << verified.error();
        // A tenth of the file: room for the allocator, far below a copy of the file.
        EXPECT_LT(*peak_kib() - *before, static_cast<long>(kSize / 1024 / 10));
    }
}

}  // namespace
}  // namespace desktop
