#pragma once
// Random tokens and the PKCE pair (RFC 7636, method S256) of the browser sign-in.
//
// Every text here is URL-safe base64 without "=" padding, so it can go into an address
// unescaped. A failing system random source is an internal fault: the process stops with
// "the OS random number generator is available" rather than hand out a weak token.

#include <cstddef>
#include <string>

namespace core {

// n bytes from the system's random source; 32 bytes give 43 characters, 0 the empty text.
std::string random_token(std::size_t bytes);

struct Pkce {
    std::string verifier;
    std::string challenge;  // base64url(SHA-256(verifier's text))

    static Pkce from_verifier(std::string verifier);
    // A fresh pair whose verifier is random_token(32).
    static Pkce generate();

    bool operator==(const Pkce&) const = default;
};

}  // namespace core
