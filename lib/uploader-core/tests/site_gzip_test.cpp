/*
 * Checks that core::gzip writes a gzip stream whose fixed ten-byte header, CRC-32 and length
 * trailer match its input. It also checks that libdeflate inflates the stream back to empty,
 * one-byte and multi-megabyte inputs, that equal input gives equal bytes, and that repetitive text
 * shrinks below a third of its size.
 */
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <string>

#include "uploader-core/gzip.h"

namespace {

// The buffer holds exactly `size` bytes, and callers pass one more than the expected length. The
// result is then cut to the count libdeflate actually wrote.
std::string gunzip(const std::string& compressed, std::size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::string out(size, '\0');
    std::size_t actual = 0;
    const auto result = libdeflate_gzip_decompress(d, compressed.data(), compressed.size(),
                                                   out.data(), out.size(), &actual);
    libdeflate_free_decompressor(d);
    EXPECT_EQ(result, LIBDEFLATE_SUCCESS);
    out.resize(actual);
    return out;
}

TEST(Gzip, WritesTheFixedHeaderAndTrailer) {
    const std::string input = "{\"client\":{\"app\":\"orvane-uploader\"}}";
    const std::string out = core::gzip(input);
    ASSERT_GT(out.size(), 18u);
    EXPECT_EQ(out.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
    EXPECT_EQ(input.size(), 36u);
    // The last four bytes hold the input length little-endian: 36 is 0x24. The four bytes before
    // them hold the CRC-32, built byte by byte below.
    EXPECT_EQ(out.substr(out.size() - 4), std::string("\x24\x00\x00\x00", 4));
    const std::uint32_t crc = libdeflate_crc32(0, input.data(), input.size());
    std::string crc_le;
    for (int i = 0; i < 4; ++i) {
        crc_le.push_back(static_cast<char>((crc >> (8 * i)) & 0xff));
    }
    EXPECT_EQ(out.substr(out.size() - 8, 4), crc_le);
}

TEST(Gzip, RoundTripsEmptySmallAndLargeInputs) {
    std::string large;
    for (int i = 0; i < 200000; ++i) {
        large += "{\"x\":" + std::to_string(i * 7919 % 10007) + "},";
    }
    for (const std::string& input : {std::string(), std::string("a"), large}) {
        const std::string out = core::gzip(input);
        EXPECT_EQ(gunzip(out, input.size() + 1), input);
        EXPECT_EQ(core::gzip(input), out) << "the same input gives the same bytes";
    }
    EXPECT_LT(core::gzip(large).size(), large.size() / 3);
}

}  // namespace
