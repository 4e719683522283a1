/*
 * Checks that a byte range is well-formed UTF-8. valid_utf8 skips plain ASCII, 16 bytes at a time
 * where SSE2 is present and one byte at a time otherwise. Each byte at 0x80 or above goes to
 * sequence_length, which either returns the length of a valid sequence or rejects the whole range.
 */
#include "line_scan.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sources::stats::combat_log {
namespace {

// The length of the valid sequence that starts at `p`, or 0.
std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
    unsigned char lead = p[0];
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    // C0, C1 and F5–FF are never accepted as leads, and neither is a stray continuation byte
    // 80–BF. E0 80 80 fails because its second byte is below A0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong
        if (lead == 0xED)
            high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // overlong
        if (lead == 0xF4)
            high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (static_cast<std::size_t>(end - p) < length)
        return 0;
    // The second byte alone carries the per-lead range; the later bytes only need the 10xxxxxx
    // pattern.
    if (p[1] < low || p[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    auto end = p + bytes.size();
    while (p < end) {
#if defined(__SSE2__)
        if (end - p >= 16) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            // A zero movemask means none of the 16 bytes has its top bit set, so all are ASCII.
            if (_mm_movemask_epi8(chunk) == 0) {
                p += 16;
                continue;
            }
        }
#endif
        if (*p < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = sequence_length(p, end);
        if (length == 0)
            return false;
        p += length;
    }
    return true;
}

}  // namespace sources::stats::combat_log
