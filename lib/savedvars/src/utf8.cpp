#include "savedvars/utf8.h"

#include <cstdint>
#include <cstring>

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

bool is_valid(std::string_view bytes) {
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
