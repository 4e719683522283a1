#include "desktop/semantic_version.h"

#include <charconv>
#include <optional>

namespace desktop {
namespace {

std::optional<std::uint64_t> number(std::string_view text) {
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

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    auto fail = [&] {
        return std::unexpected("\"" + std::string(text) + "\" isn't a semantic version.");
    };
    SemanticVersion version;
    std::string_view rest = text;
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
