#pragma once
// Which site addresses the user may set.
//
// The text is cleaned first: Unicode white space is removed from both ends, then every '/'
// at the end. The cleaned address must begin with "https://", or with "http://localhost" or
// "http://127.0.0.1" followed by nothing, ':' or '/' (exact, case-sensitive comparisons).
// It must also parse as an absolute address without a user name or password, and a plain
// http address must name exactly the host "localhost" or "127.0.0.1", so that an address
// such as "http://localhost:80@example.com" can't slip through the prefix test.

#include <optional>
#include <string>
#include <string_view>

namespace app {

inline constexpr std::string_view kServerUrlRefused =
    "The site address must start with https:// (http:// is only allowed for localhost).";

// The cleaned address when it is accepted, else nothing.
std::optional<std::string> accepted_server_url(std::string_view text);

}  // namespace app
