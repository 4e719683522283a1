/*
 * Turns an address into an Origin with a lower-case scheme and host and a port, and refuses
 * anything that is not an absolute http or https address with a host. origin_of parses with
 * Boost.URL, then checks the scheme, the host, the shape of the path and the port in that order.
 * Each refusal is an error text from about() that quotes the address. sendable_origin narrows the
 * result further, so that plain HTTP goes only to a loopback host.
 */
#include "site_url.h"

#include <algorithm>
#include <cctype>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace core::detail {
namespace {

// "\"{url}\" {what}", built by appending (GCC 12 warns wrongly about operator+ here).
std::string about(std::string_view url, std::string_view what) {
    std::string text;
    // The extra 3 bytes are the two quotes and the space.
    text.reserve(url.size() + what.size() + 3);
    text += '"';
    text += url;
    text += "\" ";
    text += what;
    return text;
}

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower needs a value that fits unsigned char,
    // and a byte such as 0xC3 held in a plain char would arrive negative.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool is_loopback(const boost::urls::url_view& u) {
    switch (u.host_type()) {
        case boost::urls::host_type::ipv4:
            return u.host_ipv4_address().is_loopback();
        case boost::urls::host_type::ipv6:
            return u.host_ipv6_address().is_loopback();
        case boost::urls::host_type::name:
            // Compared in lower case, so "LOCALHOST" also counts as loopback.
            return lower(u.host()) == "localhost";
        default:
            return false;
    }
}

}  // namespace

std::expected<Origin, std::string> origin_of(std::string_view url) {
    auto parsed = boost::urls::parse_absolute_uri(url);
    if (!parsed) {
        return std::unexpected(about(url, "isn't a valid web address"));
    }
    const boost::urls::url_view& u = *parsed;
    Origin origin;
    origin.scheme = lower(std::string(u.scheme()));
    if (origin.scheme != "http" && origin.scheme != "https") {
        return std::unexpected(about(url, "isn't an http or https address"));
    }
    if (!u.has_authority() || u.encoded_host().empty()) {
        return std::unexpected(about(url, "has no host"));
    }
    // Boost.URL 1.81 reads "http://127.0.0.1.example.com/" as host 127.0.0.1 followed by
    // the path ".example.com/"; after an authority a path must begin with "/".
    if (!u.encoded_path().empty() && !u.encoded_path().starts_with('/')) {
        return std::unexpected(about(url, "isn't a valid web address"));
    }
    origin.host = lower(std::string(u.encoded_host()));
    if (u.has_port() && !u.port().empty()) {
        origin.port = u.port_number();
        // port_number() gives 0 both for ":0" and for digits that don't fit 16 bits, such as
        // ":70000"; only the literal "0" is let through.
        if (origin.port == 0 && u.port() != "0") {
            return std::unexpected(about(url, "has an invalid port"));
        }
    } else {
        origin.port = origin.scheme == "https" ? 443 : 80;
    }
    origin.loopback = is_loopback(u);
    return origin;
}

std::expected<Origin, std::string> sendable_origin(std::string_view url) {
    auto origin = origin_of(url);
    if (origin && origin->scheme == "http" && !origin->loopback) {
        return std::unexpected("plain HTTP is only allowed to this computer, not to " +
                               origin->host + "; use an https address");
    }
    return origin;
}

}  // namespace core::detail
