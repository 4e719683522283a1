/*
 * Repairs UTF-8 without a library. lead_of tells from a lead byte how many continuation bytes
 * follow and which range the first of them may take. utf8_lossy walks the bytes, copying each
 * complete sequence and writing one U+FFFD for each broken one.
 */
#include "utf8_lossy.h"

namespace core::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct Lead {
    int continuation = 0;  // bytes after the lead byte
    unsigned char low = 0x80;
    // The narrower first ranges shut out overlong forms (E0, F0), surrogates (ED) and code points
    // above U+10FFFF (F4).
    unsigned char high = 0xBF;  // range of the first continuation byte
};

// The shape of a sequence that starts with `b`; continuation 0 for an invalid lead byte.
Lead lead_of(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF) {
        return {1};
    }
    if (b == 0xE0) {
        return {2, 0xA0, 0xBF};
    }
    if (b == 0xED) {
        return {2, 0x80, 0x9F};
    }
    if (b >= 0xE1 && b <= 0xEF) {
        return {2};
    }
    if (b == 0xF0) {
        return {3, 0x90, 0xBF};
    }
    if (b >= 0xF1 && b <= 0xF3) {
        return {3};
    }
    if (b == 0xF4) {
        return {3, 0x80, 0x8F};
    }
    // Bytes 80 to C1 and F5 to FF fall through to here as invalid leads.
    return {};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const Lead lead = lead_of(b);
        std::size_t taken = 1;
        bool complete = lead.continuation > 0;
        // Take "E2 82 41": E2 wants two continuation bytes, 82 is in range, and 41 is not. E2 82
        // becomes one U+FFFD, and i moves on by 2, so 41 is copied as ASCII.
        for (int k = 1; complete && k <= lead.continuation; ++k) {
            if (i + taken >= bytes.size()) {
                complete = false;
                break;
            }
            const auto c = static_cast<unsigned char>(bytes[i + taken]);
            const unsigned char low = k == 1 ? lead.low : 0x80;
            const unsigned char high = k == 1 ? lead.high : 0xBF;
            if (c < low || c > high) {
                complete = false;
                break;
            }
            ++taken;
        }
        if (complete) {
            out.append(bytes.substr(i, taken));
        } else {
            out.append(kReplacement);
        }
        // An invalid lead leaves taken at 1, which skips just that byte.
        i += taken;
    }
    return out;
}

}  // namespace core::detail
