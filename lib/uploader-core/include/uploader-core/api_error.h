#pragma once
// The failure of a site request. Callers show `display()`, which is written for the user;
// only the account check looks at the kind (`SignedOut` means the stored token is dead).

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace core {

struct ApiError {
    // No token, or the site refused it (401, 403).
    struct SignedOut {
        bool operator==(const SignedOut&) const = default;
    };
    // The site refused what was sent (400, 413, 422), with its messages per field.
    struct Rejected {
        std::string message;
        std::map<std::string, std::vector<std::string>> errors;
        bool operator==(const Rejected&) const = default;
    };
    // Too many requests (429).
    struct Busy {
        bool operator==(const Busy&) const = default;
    };
    // Any other status outside 200-299.
    struct Status {
        std::uint16_t status = 0;
        std::string message;
        bool operator==(const Status&) const = default;
    };
    // The request didn't get a usable answer; the HTTP client's description.
    struct Network {
        std::string description;
        bool operator==(const Network&) const = default;
    };

    std::variant<SignedOut, Rejected, Busy, Status, Network> kind;

    bool operator==(const ApiError&) const = default;
    bool is_signed_out() const { return std::holds_alternative<SignedOut>(kind); }
    std::string display() const;
};

}  // namespace core
