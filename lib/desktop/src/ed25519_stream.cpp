#include "ed25519_stream.h"

#include <algorithm>
#include <optional>

namespace desktop::detail {
namespace {

using Point = std::array<std::uint8_t, crypto_core_ed25519_BYTES>;
using Scalar = std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES>;

constexpr Point kIdentity = {1};

bool decodes(const std::uint8_t* point) {
    Point sum;
    return crypto_core_ed25519_add(sum.data(), point, kIdentity.data()) == 0;
}

// libsodium's public scalar multiplication refuses points outside the prime-order subgroup,
// which the verifier takes as keys; doubling and adding works for every point on the curve.
std::optional<Point> multiply(const Scalar& scalar, const std::uint8_t* point) {
    Point result = kIdentity;
    for (int bit = 8 * static_cast<int>(scalar.size()) - 1; bit >= 0; --bit) {
        if (crypto_core_ed25519_add(result.data(), result.data(), result.data()) != 0) {
            return std::nullopt;
        }
        if (((scalar[bit / 8] >> (bit % 8)) & 1) != 0 &&
            crypto_core_ed25519_add(result.data(), result.data(), point) != 0) {
            return std::nullopt;
        }
    }
    return result;
}

// Of order 1, 2, 4 or 8: [8]P is the identity. Bytes that aren't a point have no order.
bool has_small_order(const std::uint8_t* point) {
    Point multiple;
    std::copy_n(point, multiple.size(), multiple.begin());
    for (int doubling = 0; doubling < 3; ++doubling) {
        if (crypto_core_ed25519_add(multiple.data(), multiple.data(), multiple.data()) != 0) {
            return false;
        }
    }
    return multiple == kIdentity;
}

// The y coordinate (the sign bit of x aside) is below the field prime 2^255 - 19.
bool is_canonical_point(const std::uint8_t* point) {
    const bool top_all_ones =
        (point[31] & 0x7f) == 0x7f &&
        std::all_of(point + 1, point + 31, [](std::uint8_t byte) { return byte == 0xff; });
    return !(top_all_ones && point[0] >= 0xed);
}

// Below the group order: reducing it changes nothing.
bool is_canonical_scalar(const std::uint8_t* scalar) {
    std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
    std::copy_n(scalar, crypto_core_ed25519_SCALARBYTES, wide.begin());
    Scalar reduced;
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
    return std::equal(reduced.begin(), reduced.end(), scalar);
}

}  // namespace

Ed25519Verifier::Ed25519Verifier(
    std::span<const std::uint8_t, crypto_sign_BYTES> signature,
    std::span<const std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key) {
    std::ranges::copy(signature, signature_.begin());
    std::ranges::copy(public_key, key_.begin());
    crypto_hash_sha512_init(&hash_);
    crypto_hash_sha512_update(&hash_, signature_.data(), 32);
    crypto_hash_sha512_update(&hash_, key_.data(), key_.size());
}

void Ed25519Verifier::update(std::span<const std::uint8_t> piece) {
    crypto_hash_sha512_update(&hash_, piece.data(), piece.size());
}

bool Ed25519Verifier::verify() {
    std::array<std::uint8_t, crypto_hash_sha512_BYTES> digest;
    crypto_hash_sha512_final(&hash_, digest.data());
    const std::uint8_t* r = signature_.data();
    const std::uint8_t* s = signature_.data() + 32;
    if (!is_canonical_scalar(s) || has_small_order(r)) {
        return false;
    }
    if (!is_canonical_point(key_.data()) || has_small_order(key_.data()) || !decodes(key_.data())) {
        return false;
    }
    Scalar h;
    crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
    auto h_a = multiply(h, key_.data());
    if (!h_a) {
        return false;
    }
    // Fails only for S = 0, whose multiple is the identity.
    Point s_b;
    if (crypto_scalarmult_ed25519_base_noclamp(s_b.data(), s) != 0) {
        s_b = kIdentity;
    }
    Point expected_r;
    if (crypto_core_ed25519_sub(expected_r.data(), s_b.data(), h_a->data()) != 0) {
        return false;
    }
    return crypto_verify_32(expected_r.data(), r) == 0;
}

}  // namespace desktop::detail
