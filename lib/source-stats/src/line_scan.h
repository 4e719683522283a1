#pragma once
// Byte scans of combat-log lines that look at 16 bytes at a time.

#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sources::stats::combat_log {

// Whether the bytes are valid UTF-8 (no overlong forms, surrogates or code points above
// U+10FFFF).
bool valid_utf8(std::string_view bytes);

// Calls `visit` with the position of every ',' and '"' in [begin, end), in order. Returns
// whether any byte of the range is 0x80 or above, so that only such text needs checking
// as UTF-8.
template <class Visit>
[[gnu::always_inline]] inline bool for_each_comma_or_quote(const char* begin, const char* end,
                                                           Visit&& visit) {
    const char* p = begin;
    unsigned high = 0;
#if defined(__SSE2__)
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i quote = _mm_set1_epi8('"');
    while (end - p >= 16) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        high |= static_cast<unsigned>(_mm_movemask_epi8(chunk));
        auto mask = static_cast<std::uint32_t>(_mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, quote))));
        while (mask != 0) {
            visit(p + __builtin_ctz(mask));
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        high |= static_cast<unsigned char>(*p) & 0x80u;
        if (*p == ',' || *p == '"')
            visit(p);
    }
    return high != 0;
}

}  // namespace sources::stats::combat_log
