#pragma once
// Ed25519 verification of a message that arrives in pieces, so that a large file is never
// held whole in memory.
//
// It accepts exactly what libsodium's crypto_sign_verify_detached accepts for the whole
// message: S below the group order, neither R nor the key of small order, the key canonically
// encoded, and R the encoding of [S]B - [h]A with h = SHA-512(R || A || M) reduced.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <span>

namespace desktop::detail {

class Ed25519Verifier {
  public:
    Ed25519Verifier(std::span<const std::uint8_t, crypto_sign_BYTES> signature,
                    std::span<const std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key);

    void update(std::span<const std::uint8_t> piece);

    // Whether the signature holds for all the pieces given; call once, after the last.
    bool verify();

  private:
    std::array<std::uint8_t, crypto_sign_BYTES> signature_{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key_{};
    crypto_hash_sha512_state hash_{};
};

}  // namespace desktop::detail
