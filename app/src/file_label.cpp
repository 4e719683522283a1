/*
 * Builds the short labels shown for found files: the source title with character and realm, or
 * with the account. realm_label uses ICU to split the realm name into upper-cased runs of letters
 * and digits, looks for known ruleset words, and otherwise returns the name trimmed of Unicode
 * white space. The helpers walk UTF-8 one code point at a time, so an invalid byte is treated as a
 * separator instead of ending the scan.
 */
#include "app/file_label.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace app {
namespace {

// Calls `visit(code_point, start, end)` for each character of UTF-8 text; a byte that
// doesn't start a valid sequence is given as a negative code point.
template <class Visit>
void for_each_code_point(std::string_view text, Visit visit) {
    // U8_NEXT moves at past at least one byte on every call, so the loop always ends and each byte
    // belongs to exactly one visited sequence.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t start = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        visit(c, static_cast<std::size_t>(start), static_cast<std::size_t>(at));
    }
}

// Alphabetic code points and decimal, letter and other numbers form words; punctuation, spaces and
// invalid bytes split them.
bool is_word_character(UChar32 c) {
    if (c < 0) {
        return false;
    }
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
           category == U_OTHER_NUMBER;
}

std::string upper_case(const icu::UnicodeString& word) {
    icu::UnicodeString upper(word);
    // The root locale keeps case mapping independent of the user's locale.
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    return out;
}

std::vector<std::string> upper_case_words(std::string_view text) {
    std::vector<std::string> words;
    icu::UnicodeString word;
    auto finish_word = [&] {
        if (!word.isEmpty()) {
            words.push_back(upper_case(word));
            word.remove();
        }
    };
    // Example: "My Realm (rp-pvp)" gives MY, REALM, RP and PVP, with the space, brackets and
    // hyphen splitting the words.
    for_each_code_point(text, [&](UChar32 c, std::size_t, std::size_t) {
        if (is_word_character(c)) {
            word.append(c);
        } else {
            finish_word();
        }
    });
    finish_word();
    return words;
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t first = text.size();
    std::size_t end = 0;
    // first keeps the start of the earliest non-space character and end the stop of the latest, so
    // "  ab c " gives "ab c"; text made only of spaces gives an empty view.
    for_each_code_point(text, [&](UChar32 c, std::size_t start, std::size_t stop) {
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) {
            return;
        }
        first = std::min(first, start);
        end = stop;
    });
    return first < end ? text.substr(first, end - first) : std::string_view{};
}

}  // namespace

std::string realm_label(std::string_view realm) {
    const auto words = upper_case_words(realm);
    const auto has = [&](std::string_view wanted) {
        return std::ranges::find(words, wanted) != words.end();
    };
    // The pair RP then PVP is checked first, so "Realm (rp-pvp)" gives RP-PvP rather than falling
    // to the PvP check below.
    for (std::size_t i = 0; i + 1 < words.size(); ++i) {
        if (words[i] == "RP" && words[i + 1] == "PVP") {
            return "RP-PvP";
        }
    }
    if (has("RPPVP")) {
        return "RP-PvP";
    }
    if (has("PVP")) {
        return "PvP";
    }
    if (has("PVE")) {
        return "PvE";
    }
    if (has("RP")) {
        return "RP";
    }
    if (has("HARDCORE")) {
        return "Hardcore";
    }
    // With no ruleset word, the realm name is shown as given, only trimmed.
    return std::string(trim_white_space(realm));
}

std::string describe(const sources::Source& source, const core::FoundFile& file) {
    // Both the realm and the character must be known; otherwise the label is like "Title: account
    // X".
    if (file.realm && file.character) {
        return std::string(source.title()) + ": " + *file.character + " (" +
               realm_label(*file.realm) + ")";
    }
    return std::string(source.title()) + ": account " + file.account;
}

}  // namespace app
