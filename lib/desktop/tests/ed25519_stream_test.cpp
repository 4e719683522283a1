// The streaming verifier against libsodium's one-shot crypto_sign_verify_detached, over good
// signatures and over the bad ones each acceptance rule is there to refuse. Some of the bad
// ones are forged with the secret scalar so that the group equation holds and only the rule
// under test can refuse them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ed25519_stream.h"

namespace desktop::detail {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Point = std::array<std::uint8_t, 32>;
using Scalar = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;

constexpr Point kIdentity = {1};
// y = 0: a point of order 4.
constexpr Point kOrderFour = {};
// The group order L, little-endian.
constexpr Scalar kGroupOrder = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

Point add(const Point& p, const Point& q) {
    Point sum;
    EXPECT_EQ(crypto_core_ed25519_add(sum.data(), p.data(), q.data()), 0);
    return sum;
}

Point sub(const Point& p, const Point& q) {
    Point difference;
    EXPECT_EQ(crypto_core_ed25519_sub(difference.data(), p.data(), q.data()), 0);
    return difference;
}

Point times(int n, const Point& p) {
    Point sum = kIdentity;
    for (int i = 0; i < n; ++i) {
        sum = add(sum, p);
    }
    return sum;
}

Point base_times(const Scalar& n) {
    Point point;
    EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(point.data(), n.data()), 0);
    return point;
}

Scalar random_scalar() {
    Scalar n;
    crypto_core_ed25519_scalar_random(n.data());
    return n;
}

Bytes random_bytes(std::size_t size) {
    Bytes bytes(size);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

struct Keys {
    Point public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};
    Scalar secret_scalar{};  // a, with A = [a]B
};

Keys make_keys() {
    Keys keys;
    std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed;
    randombytes_buf(seed.data(), seed.size());
    crypto_sign_seed_keypair(keys.public_key.data(), keys.secret_key.data(), seed.data());
    std::array<std::uint8_t, 64> expanded;
    crypto_hash_sha512(expanded.data(), seed.data(), seed.size());
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    std::array<std::uint8_t, 64> wide{};
    std::copy_n(expanded.begin(), 32, wide.begin());
    crypto_core_ed25519_scalar_reduce(keys.secret_scalar.data(), wide.data());
    return keys;
}

// h = SHA-512(R || A || M), reduced.
Scalar challenge(const Point& r, const Point& key, const Bytes& message) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r.data(), r.size());
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_update(&state, message.data(), message.size());
    std::array<std::uint8_t, 64> digest;
    crypto_hash_sha512_final(&state, digest.data());
    Scalar h;
    crypto_core_ed25519_scalar_reduce(h.data(), digest.data());
    return h;
}

Signature joined(const Point& r, const Scalar& s) {
    Signature signature;
    std::copy(r.begin(), r.end(), signature.begin());
    std::copy(s.begin(), s.end(), signature.begin() + 32);
    return signature;
}

// S = r + h·a for a chosen R and r, so that [S]B - [h]A = R exactly when R = [r]B.
Signature forge(const Point& r_point, const Scalar& r, const Scalar& a, const Point& key,
                const Bytes& message) {
    const Scalar h = challenge(r_point, key, message);
    Scalar h_a;
    Scalar s;
    crypto_core_ed25519_scalar_mul(h_a.data(), h.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), r.data(), h_a.data());
    return joined(r_point, s);
}

Signature sign(const Keys& keys, const Bytes& message) {
    Signature signature;
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                         keys.secret_key.data());
    return signature;
}

bool streamed(const Signature& signature, const Point& key, const Bytes& message,
              std::size_t piece) {
    Ed25519Verifier verifier(signature, key);
    for (std::size_t at = 0; at < message.size(); at += piece) {
        verifier.update(std::span(message).subspan(at, std::min(piece, message.size() - at)));
    }
    return verifier.verify();
}

struct Case {
    std::string name;
    Signature signature;
    Point key;
    Bytes message;
    bool valid;
};

std::vector<Case> cases() {
    const Keys keys = make_keys();
    const Keys other = make_keys();
    std::vector<Case> table;

    for (std::size_t size : {0, 1, 63, 64, 65, 1000, 200'001}) {
        const Bytes message = random_bytes(size);
        table.push_back({"signed " + std::to_string(size) + " bytes", sign(keys, message),
                         keys.public_key, message, true});
    }
    const Bytes message = random_bytes(300);
    const Signature good = sign(keys, message);

    Bytes changed = message;
    changed[150] ^= 1;
    table.push_back({"another message", good, keys.public_key, changed, false});
    table.push_back({"another key", good, other.public_key, message, false});
    for (std::size_t byte : {0, 17, 31, 32, 50, 63}) {
        Signature flipped = good;
        flipped[byte] ^= 4;
        table.push_back({"bit flipped in byte " + std::to_string(byte), flipped, keys.public_key,
                         message, false});
    }

    // S + L: the same residue, so the group equation still holds.
    Signature unreduced = good;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        carry += unreduced[32 + i] + kGroupOrder[i];
        unreduced[32 + i] = static_cast<std::uint8_t>(carry);
        carry >>= 8;
    }
    table.push_back({"S not reduced", unreduced, keys.public_key, message, false});

    // R the identity and S = h·a: the equation holds, R has order 1.
    table.push_back({"R of small order",
                     forge(kIdentity, Scalar{}, keys.secret_scalar, keys.public_key, message),
                     keys.public_key, message, false});
    // The key the identity: [S]B - [h]A = [S]B for any S.
    const Scalar s = random_scalar();
    table.push_back({"key of small order", joined(base_times(s), s), kIdentity, message, false});
    table.push_back({"key of order four", joined(base_times(s), s), kOrderFour, message, false});

    // y = p + 2: not canonical, whatever it decodes to.
    Point uncanonical;
    uncanonical.fill(0xff);
    uncanonical[0] = 0xef;
    uncanonical[31] = 0x7f;
    table.push_back({"key not canonical", good, uncanonical, message, false});

    // R bytes that are no point at all.
    Point no_point = {2};
    while (crypto_core_ed25519_add(Point{}.data(), no_point.data(), kIdentity.data()) == 0) {
        ++no_point[0];
    }
    Signature pointless = good;
    std::copy(no_point.begin(), no_point.end(), pointless.begin());
    table.push_back({"R not a point", pointless, keys.public_key, message, false});

    // A key with a component of order four, A + T, and a signature whose R = [r]B - [h]T
    // meets it: libsodium accepts it, so the streaming verifier must too.
    const Point mixed_key = add(keys.public_key, kOrderFour);
    while (true) {
        const Scalar r = random_scalar();
        const int guess = r[0] % 4;
        const Point r_point = sub(base_times(r), times(guess, kOrderFour));
        if (challenge(r_point, mixed_key, message)[0] % 4 == guess) {
            table.push_back({"key with a small component",
                             forge(r_point, r, keys.secret_scalar, mixed_key, message), mixed_key,
                             message, true});
            break;
        }
    }
    // The same key and R of order four with S = h·a: the equation holds when -[h]T is R.
    while (true) {
        const Bytes some = random_bytes(40);
        const int multiple = (4 - challenge(kOrderFour, mixed_key, some)[0] % 4) % 4;
        if (multiple == 1) {
            table.push_back({"R of order four meeting the equation",
                             forge(kOrderFour, Scalar{}, keys.secret_scalar, mixed_key, some),
                             mixed_key, some, false});
            break;
        }
    }
    return table;
}

TEST(Ed25519Verifier, AcceptsWhatLibsodiumAcceptsInAnyPieces) {
    ASSERT_GE(sodium_init(), 0);
    // The test's own arithmetic: L reduces to zero, T has order exactly four.
    std::array<std::uint8_t, 64> wide_order{};
    std::copy(kGroupOrder.begin(), kGroupOrder.end(), wide_order.begin());
    Scalar reduced;
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide_order.data());
    ASSERT_EQ(reduced, Scalar{});
    ASSERT_EQ(times(4, kOrderFour), kIdentity);
    ASSERT_NE(times(2, kOrderFour), kIdentity);

    for (const Case& c : cases()) {
        const bool one_shot = crypto_sign_verify_detached(c.signature.data(), c.message.data(),
                                                          c.message.size(), c.key.data()) == 0;
        EXPECT_EQ(one_shot, c.valid) << c.name << " (libsodium)";
        for (std::size_t piece : {1, 7, 65'536}) {
            if (piece == 1 && c.message.size() > 1000) {
                continue;
            }
            EXPECT_EQ(streamed(c.signature, c.key, c.message, piece), c.valid)
                << c.name << " in pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace desktop::detail
