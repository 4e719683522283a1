#include "app/server_url.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <boost/url/parse.hpp>

namespace app {
namespace {

std::string_view trim_unicode_space(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // A malformed byte sequence yields a negative code point and stops the trimming, so
        // invalid UTF-8 is left in place.
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Steps back one whole code point without going below start; a trailing three-byte space
        // moves end back by three.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

bool local_prefix(std::string_view url, std::string_view prefix) {
    if (!url.starts_with(prefix)) {
        return false;
    }
    std::string_view rest = url.substr(prefix.size());
    return rest.empty() || rest.front() == ':' || rest.front() == '/';
}

bool passes_prefix_test(std::string_view url) {
    return url.starts_with("https://") || local_prefix(url, "http://localhost") ||
           local_prefix(url, "http://127.0.0.1");
}

// Parsed as the site client parses addresses: an absolute address whose authority holds no
// user part, and after which a path begins with "/".
bool names_its_host_plainly(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed || !parsed->has_authority() || parsed->has_userinfo()) {
        return false;
    }
    if (!parsed->encoded_path().empty() && !parsed->encoded_path().starts_with('/')) {
        return false;
    }
    // The host is checked again on the parsed form, so plain http reaches only the local machine
    // whatever the prefix test let through.
    if (parsed->scheme() == "http") {
        std::string_view host = parsed->encoded_host();
        return host == "localhost" || host == "127.0.0.1";
    }
    return true;
}

}  // namespace

std::optional<std::string> accepted_server_url(std::string_view text) {
    std::string_view url = trim_unicode_space(text);
    while (url.ends_with('/')) {
        url.remove_suffix(1);
    }
    if (!passes_prefix_test(url) || !names_its_host_plainly(url)) {
        return std::nullopt;
    }
    return std::string(url);
}

}  // namespace app
