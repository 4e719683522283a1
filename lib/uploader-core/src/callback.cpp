// Reading one browser request and the fixed replies of the sign-in listener.
#include <cctype>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "savedvars/utf8.h"
#include "uploader-core/loopback.h"

namespace core {

namespace {

bool is_hex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Browsers send some bytes raw in a target that a strict URI parser rejects (for
// example "|" or "{" in the query, or a stray "%"). Escaping them first lets the parser
// read the target the way a browser meant it; decoding gives the same bytes back.
std::string escape_for_uri(std::string_view target) {
    static constexpr std::string_view allowed = "-._~:/?@!$&'()*+,;=";
    std::string out;
    bool in_fragment = false;
    for (std::size_t i = 0; i < target.size(); ++i) {
        char c = target[i];
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = std::isalnum(u) != 0 || allowed.find(c) != std::string_view::npos;
        if (c == '%') {
            keep = i + 2 < target.size() && is_hex(target[i + 1]) && is_hex(target[i + 2]);
        } else if (c == '#') {
            keep = !in_fragment;
            in_fragment = true;
        }
        if (u >= 0x80)
            keep = false;
        if (keep) {
            out.push_back(c);
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            out.push_back('%');
            out.push_back(digits[u >> 4]);
            out.push_back(digits[u & 0xF]);
        }
    }
    return out;
}

struct Pair {
    std::optional<std::string> state, code, error;
};

Pair first_values(boost::urls::url_view url) {
    boost::urls::encoding_opts form;
    form.space_as_plus = true;
    Pair pair;
    // Boost.URL 1.81 reads out of bounds when it walks the pairs of an empty query.
    if (url.encoded_query().empty())
        return pair;
    for (auto param : url.params(form)) {
        std::string key = savedvars::utf8::lossy(param.key);
        std::optional<std::string>* slot = key == "state"   ? &pair.state
                                           : key == "code"  ? &pair.code
                                           : key == "error" ? &pair.error
                                                            : nullptr;
        if (slot != nullptr && !slot->has_value())
            *slot = savedvars::utf8::lossy(param.value);
    }
    return pair;
}

}  // namespace

std::string LoopbackError::message() const {
    return "Couldn't listen for the browser: " + system_text;
}

std::optional<std::string> request_target(std::string_view head) {
    if (!savedvars::utf8::is_valid(head))
        return std::nullopt;
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos || line.substr(0, space) != "GET")
        return std::nullopt;
    std::string_view rest = line.substr(space + 1);
    return std::string(rest.substr(0, rest.find(' ')));
}

Callback parse_callback(std::string_view target, std::string_view expected_state) {
    const std::string address = "http://127.0.0.1" + escape_for_uri(target);
    auto parsed = boost::urls::parse_uri(address);  // a view into `address`
    if (!parsed)
        return {};
    boost::urls::url url(*parsed);
    url.normalize_path();  // a browser resolves "." and ".." segments the same way
    if (url.encoded_path() != "/callback")
        return {};

    Pair pair = first_values(url);
    if (!pair.state || *pair.state != expected_state)
        return {};
    if (pair.code && !pair.code->empty() && !pair.error) {
        return {Callback::Kind::Code, *pair.code};
    }
    if (!pair.code && pair.error)
        return {Callback::Kind::Denied, {}};
    return {};
}

std::string_view not_found_reply() {
    return "HTTP/1.1 404 Not Found\r\n"
           "Content-Length: 0\r\n"
           "Connection: close\r\n"
           "\r\n";
}

std::string redirect_reply(std::string_view location) {
    std::string out = "HTTP/1.1 302 Found\r\nLocation: ";
    out.append(location);
    out.append(
        "\r\n"
        "Content-Length: 0\r\n"
        "Cache-Control: no-store\r\n"
        "Connection: close\r\n"
        "\r\n");
    return out;
}

}  // namespace core
