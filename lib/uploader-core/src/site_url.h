#pragma once
// What the site client checks of an address before it sends anything to it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace core::detail {

// Scheme, host (both in lower case) and port (the scheme's default when none is given).
struct Origin {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    bool loopback = false;  // localhost, 127.0.0.0/8 or ::1

    bool operator==(const Origin& o) const {
        return scheme == o.scheme && host == o.host && port == o.port;
    }
};

// The origin of an absolute http or https address with a host, or why it isn't one.
std::expected<Origin, std::string> origin_of(std::string_view url);

// The origin of an address the client may send a request to: plain HTTP only to this
// computer.
std::expected<Origin, std::string> sendable_origin(std::string_view url);

}  // namespace core::detail
