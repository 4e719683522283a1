/*
 * Checks and repairs UTF-8 with ICU's U8_NEXT, which reads one sequence at a time and yields a
 * negative code point for an ill-formed one. is_utf8 reports whether any sequence came out
 * negative. utf8_lossy copies good sequences byte for byte and writes U+FFFD for each bad one.
 */
#include "utf8.h"

#include <cstdint>

#include <unicode/utf8.h>

namespace core {

namespace {

// Calls visit(code point or negative, start, end) for each sequence.
template <typename Visit>
void each_sequence(std::string_view bytes, Visit visit) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto length = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = 0; i < length;) {
        std::int64_t start = i;
        UChar32 c;
        // Moves i past the sequence by at least one byte, so the loop always ends; start and i
        // mark the bytes it took.
        U8_NEXT(s, i, length, c);
        visit(c, start, i);
    }
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    bool valid = true;
    each_sequence(bytes, [&](UChar32 c, std::int64_t, std::int64_t) { valid = valid && c >= 0; });
    return valid;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    each_sequence(bytes, [&](UChar32 c, std::int64_t start, std::int64_t end) {
        if (c >= 0) {
            out.append(bytes.substr(start, end - start));
        } else {
            out.append("\xEF\xBF\xBD");
        }
    });
    return out;
}

}  // namespace core
