#pragma once
// A minisign public key, read from the base64 text of a minisign public-key file (a comment
// line, then the key line), as the updater is configured with it.
//
// The key line holds the signature algorithm "Ed", the 8-byte key identifier and the
// 32-byte Ed25519 public key. Anything else is refused with a message.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace desktop {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
    std::string comment;

    // The identifier as minisign prints it: upper-case hexadecimal, no leading zeros.
    std::string key_id_text() const;
};

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64);

}  // namespace desktop
