/*
 * Compresses bytes as raw DEFLATE with libdeflate and wraps the result as one gzip member by hand:
 * the fixed kHeader bytes, the compressed data, then the CRC-32 and the input size.
 */
#include "uploader-core/gzip.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace core {
namespace {

constexpr std::array<unsigned char, 10> kHeader{0x1f, 0x8b, 0x08, 0x00, 0x00,
                                                0x00, 0x00, 0x00, 0x00, 0xff};

// Frees the compressor on every return path.
struct FreeCompressor {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// Least significant byte first, as gzip's trailer fields are stored: 0x01020304 is written 04 03
// 02 01.
void put_le32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
}

}  // namespace

std::string gzip(std::string_view bytes) {
    std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
        libdeflate_alloc_compressor(kGzipLevel));
    if (!compressor) {
        std::abort();  // out of memory: writing to memory can't otherwise fail
    }
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor.get(), bytes.size());
    // Sized for the header, the worst-case compressed size and the 8 trailer bytes, then trimmed
    // to the real size before the trailer is appended.
    std::string out(kHeader.size() + bound + 8, '\0');
    std::copy(kHeader.begin(), kHeader.end(), out.begin());
    const std::size_t written = libdeflate_deflate_compress(
        compressor.get(), bytes.data(), bytes.size(), out.data() + kHeader.size(), bound);
    if (written == 0) {
        std::abort();  // the bound always fits
    }
    out.resize(kHeader.size() + written);
    put_le32(out, libdeflate_crc32(0, bytes.data(), bytes.size()));
    // Gzip stores the input size modulo 2^32, so the cast keeps only the low 32 bits.
    put_le32(out, static_cast<std::uint32_t>(bytes.size()));
    return out;
}

}  // namespace core
