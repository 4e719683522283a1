#include "savedvars/utf8.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace savedvars::utf8 {
namespace {

struct Sequence {
    std::size_t length;  // bytes it covers
    bool valid;
};

// The sequence starting at `i` (i < s.size()): a whole character, or the longest prefix
// of one that could still have been valid.
Sequence next_sequence(std::string_view s, std::size_t i) {
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = at(i);
    if (lead < 0x80) {
        return {1, true};
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;
        } else if (lead == 0xED) {
            high = 0x9F;
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;
        }
    } else {
        return {1, false};
    }
    std::size_t k = 1;
    for (; k < length && i + k < s.size(); ++k) {
        const unsigned char b = at(i + k);
        const unsigned char lo = k == 1 ? low : 0x80;
        const unsigned char hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            return {k, false};
        }
    }
    return {k, k == length};
}

}  // namespace

void append_lossy(std::string& out, std::string_view bytes) {
    if (is_valid(bytes)) {
        out.append(bytes);
        return;
    }
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Copy runs of ASCII in one step.
        std::size_t run = i;
        while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) {
            ++run;
        }
        out.append(bytes.data() + i, run - i);
        i = run;
        if (i == bytes.size()) {
            break;
        }
        const Sequence seq = next_sequence(bytes, i);
        if (seq.valid) {
            out.append(bytes.data() + i, seq.length);
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += seq.length;
    }
}

std::string lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_lossy(out, bytes);
    return out;
}

namespace {

bool is_valid_bytewise(std::string_view bytes) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
    for (std::size_t i = 0; i < bytes.size();) {
        // Saved files are mostly ASCII: take it sixteen bytes at a time.
        if (i + 16 <= bytes.size()) {
            std::uint64_t words[2];
            std::memcpy(words, bytes.data() + i, sizeof words);
            if (((words[0] | words[1]) & kHighBits) == 0) {
                i += 16;
                continue;
            }
        }
        const Sequence seq = next_sequence(bytes, i);
        if (!seq.valid) {
            return false;
        }
        i += seq.length;
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)

// Sixteen bytes at a time, every byte judged by its own high nibble and the byte before
// it through three small tables (the lookup method of Keiser and Lemire, "Validating
// UTF-8 In Less Than One Instruction Per Byte"). Each bit of a table names one way a
// pair of bytes can be ill-formed; a pair is ill-formed when all three tables agree on a
// bit. A third or fourth byte of a sequence is checked against the lead two or three
// bytes back.
constexpr std::uint8_t kTooShort = 1 << 0;      // a lead not followed by a continuation
constexpr std::uint8_t kTooLong = 1 << 1;       // ASCII followed by a continuation
constexpr std::uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF
constexpr std::uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr std::uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr std::uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr std::uint8_t kTwoConts = 1 << 7;      // a continuation after a continuation
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

[[gnu::target("ssse3")]] __m128i lookup(__m128i nibbles, const std::uint8_t (&table)[16]) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)), nibbles);
}

constexpr std::uint8_t kFirstHigh[16] = {
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTooLong,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTwoConts,
    kTooShort | kOverlong2,
    kTooShort,
    kTooShort | kOverlong3 | kSurrogate,
    kTooShort | kTooLarge | kTooLarge1000 | kOverlong4,
};
constexpr std::uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4,
    kCarry | kOverlong2,
    kCarry,
    kCarry,
    kCarry | kTooLarge,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
    kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000,
};
constexpr std::uint8_t kSecondHigh[16] = {
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooShort,
    kTooShort,
    kTooShort,
    kTooShort,
};
struct Blocks {
    __m128i errors = _mm_setzero_si128();
    __m128i previous = _mm_setzero_si128();
    __m128i previous_incomplete = _mm_setzero_si128();

    [[gnu::target("ssse3")]] void check(__m128i block) {
        if (_mm_movemask_epi8(block) == 0) {
            errors = _mm_or_si128(errors, previous_incomplete);
        } else {
            const __m128i low_nibble = _mm_set1_epi8(0x0F);
            const __m128i prev1 = _mm_alignr_epi8(block, previous, 15);
            const __m128i high1 = _mm_and_si128(_mm_srli_epi16(prev1, 4), low_nibble);
            const __m128i low1 = _mm_and_si128(prev1, low_nibble);
            const __m128i high2 = _mm_and_si128(_mm_srli_epi16(block, 4), low_nibble);
            const __m128i special =
                _mm_and_si128(_mm_and_si128(lookup(high1, kFirstHigh), lookup(low1, kFirstLow)),
                              lookup(high2, kSecondHigh));
            const __m128i prev2 = _mm_alignr_epi8(block, previous, 14);
            const __m128i prev3 = _mm_alignr_epi8(block, previous, 13);
            const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(0xE0 - 0x80));
            const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(0xF0 - 0x80));
            const __m128i must_continue =
                _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
            errors = _mm_or_si128(errors, _mm_xor_si128(must_continue, special));
            // A lead in the last three bytes needs bytes of the next block.
            const __m128i incomplete_above = _mm_setr_epi8(
                -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1));
            previous_incomplete = _mm_subs_epu8(block, incomplete_above);
        }
        previous = block;
    }

    [[gnu::target("ssse3")]] bool clean() const {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(errors, _mm_setzero_si128())) == 0xFFFF;
    }
};

[[gnu::target("ssse3")]] bool is_valid_ssse3(std::string_view bytes) {
    Blocks blocks;
    const char* data = bytes.data();
    std::size_t i = 0;
    for (; i + 16 <= bytes.size(); i += 16) {
        blocks.check(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        // Stop early now and then; a file is mostly well-formed, so rarely.
        if ((i & 0xFFFF) == 0 && !blocks.clean()) {
            return false;
        }
    }
    // The tail padded with NUL, which also ends any sequence left open.
    alignas(16) char tail[16] = {};
    if (i < bytes.size()) {
        std::memcpy(tail, data + i, bytes.size() - i);
    }
    blocks.check(_mm_load_si128(reinterpret_cast<const __m128i*>(tail)));
    blocks.check(_mm_setzero_si128());
    return blocks.clean();
}

#endif

}  // namespace

bool is_valid(std::string_view bytes) {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("ssse3")) {
        return is_valid_ssse3(bytes);
    }
#endif
    return is_valid_bytewise(bytes);
}

std::size_t count_lossy(std::string_view bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < bytes.size(); i += next_sequence(bytes, i).length) {
        ++count;
    }
    return count;
}

std::string latin1_char(unsigned char byte) {
    if (byte < 0x80) {
        return std::string(1, static_cast<char>(byte));
    }
    return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

}  // namespace savedvars::utf8
