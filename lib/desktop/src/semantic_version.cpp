/*
 * Parses, prints and orders semantic versions. Parsing cuts off the build part at the first '+',
 * then the pre-release at the first '-', and requires exactly three decimal numbers before them.
 * Precedence compares those numbers, then the pre-release identifiers, and never looks at the
 * build part.
 */
#include "desktop/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <tuple>

namespace desktop {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
    // Rejects empty text and leading zeros ("01"), though a lone "0" passes; from_chars then fails
    // on anything above the 64-bit range or on trailing text.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Dot-separated identifiers of letters, digits and hyphens, none empty.
bool identifiers(std::string_view text) {
    // The characters are checked over the whole text, so a hyphen may appear anywhere, as in
    // "rc-1".
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string_view::npos) {
        return false;
    }
    for (char c : text) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  c == '-' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// One pre-release identifier against another.
std::strong_ordering identifier_order(std::string_view a, std::string_view b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    // Leading zeros are stripped, then the longer digit string is the larger: "10" against "9" is
    // 2 digits against 1, so greater, with no overflow at any length.
    if (a_number && b_number) {
        // Compare by length first so values of any size order correctly.
        std::string_view a_digits = a.substr(std::min(a.find_first_not_of('0'), a.size()));
        std::string_view b_digits = b.substr(std::min(b.find_first_not_of('0'), b.size()));
        if (auto by_length = a_digits.size() <=> b_digits.size(); by_length != 0) {
            return by_length;
        }
        return a_digits.compare(b_digits) <=> 0;
    }
    // A numeric identifier ranks below any other, so "1" < "alpha"; two non-numeric ones compare
    // byte by byte.
    if (a_number != b_number) {
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering pre_release_order(std::string_view a, std::string_view b) {
    // true ranks above false, so an empty pre-release against "rc.1" gives greater, and two empty
    // ones are equal.
    if (a.empty() || b.empty()) {
        // A release ranks above any of its pre-releases.
        return a.empty() <=> b.empty();
    }
    while (true) {
        std::size_t a_end = std::min(a.find('.'), a.size());
        std::size_t b_end = std::min(b.find('.'), b.size());
        if (auto order = identifier_order(a.substr(0, a_end), b.substr(0, b_end)); order != 0) {
            return order;
        }
        const bool a_more = a_end < a.size();
        const bool b_more = b_end < b.size();
        // A list that has matched so far but ends first ranks lower: "alpha" against "alpha.1"
        // gives false <=> true, so less.
        if (!a_more || !b_more) {
            return a_more <=> b_more;
        }
        a.remove_prefix(a_end + 1);
        b.remove_prefix(b_end + 1);
    }
}

}  // namespace

std::string to_string(const SemanticVersion& version) {
    std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                       std::to_string(version.patch);
    if (!version.pre_release.empty()) {
        text += "-" + version.pre_release;
    }
    if (!version.build.empty()) {
        text += "+" + version.build;
    }
    return text;
}

std::strong_ordering precedence(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        order != 0) {
        return order;
    }
    return pre_release_order(a.pre_release, b.pre_release);
}

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    auto fail = [&] {
        return std::unexpected("\"" + std::string(text) + "\" isn't a semantic version.");
    };
    SemanticVersion version;
    std::string_view rest = text;
    // The build part may itself hold '-', so it is cut off first; the pre-release is then
    // everything after the first remaining '-'.
    if (std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
        version.build = rest.substr(plus + 1);
        rest = rest.substr(0, plus);
        if (!identifiers(version.build)) {
            return fail();
        }
    }
    if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
        version.pre_release = rest.substr(dash + 1);
        rest = rest.substr(0, dash);
        if (!identifiers(version.pre_release)) {
            return fail();
        }
    }
    std::size_t first = rest.find('.');
    std::size_t second = first == std::string_view::npos ? first : rest.find('.', first + 1);
    if (second == std::string_view::npos) {
        return fail();
    }
    auto major = number(rest.substr(0, first));
    auto minor = number(rest.substr(first + 1, second - first - 1));
    auto patch = number(rest.substr(second + 1));
    if (!major || !minor || !patch) {
        return fail();
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace desktop
