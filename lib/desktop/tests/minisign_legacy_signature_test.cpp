// Legacy minisign signatures (Ed25519 over the file itself) checked by verify_minisign, over
// good signatures and over the bad ones each acceptance rule is there to refuse. Some of the
// bad ones are forged with the secret scalar so that the group equation holds and only the
// rule under test can refuse them. Each case's file is written out and its signature wrapped
// in a minisign signature file whose global signature holds, so that only the signature of
// the file decides.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desktop/minisign_signature.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;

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
    if (size > 0) {
        randombytes_buf(bytes.data(), bytes.size());
    }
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

std::string base64(const Bytes& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

constexpr std::array<std::uint8_t, 8> kKeyId = {1, 2, 3, 4, 5, 6, 7, 8};
const std::string kTrustedComment = "orvane-uploader 1.0.0 linux-x86_64";

// What the global signature signs: the file's signature, then the trusted comment.
Bytes global_message(const Signature& signature) {
    Bytes message(signature.begin(), signature.end());
    message.insert(message.end(), kTrustedComment.begin(), kTrustedComment.end());
    return message;
}

// The base64 text of a legacy minisign signature file.
std::string signature_file(const Signature& signature, const Signature& global) {
    Bytes line = {'E', 'd'};
    line.insert(line.end(), kKeyId.begin(), kKeyId.end());
    line.insert(line.end(), signature.begin(), signature.end());
    const std::string text = "untrusted comment: signature from a test key\n" + base64(line) +
                             "\ntrusted comment: " + kTrustedComment + "\n" +
                             base64(Bytes(global.begin(), global.end())) + "\n";
    return base64(Bytes(text.begin(), text.end()));
}

MinisignPublicKey public_key(const Point& key) {
    MinisignPublicKey parsed;
    parsed.key_id = kKeyId;
    parsed.key = key;
    return parsed;
}

// A folder of this test's own, removed afterwards.
class Scratch {
  public:
    Scratch()
        : path_(fs::temp_directory_path() / ("minisign-legacy-" + std::to_string(::getpid()))) {
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

fs::path write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return path;
}

// A signature for A + T, T of order four: R = [r]B - [h mod 4]T, guessed until h agrees.
Signature sign_for_mixed_key(const Keys& keys, const Point& mixed_key, const Bytes& message) {
    while (true) {
        const Scalar r = random_scalar();
        const int guess = r[0] % 4;
        const Point r_point = sub(base_times(r), times(guess, kOrderFour));
        if (challenge(r_point, mixed_key, message)[0] % 4 == guess) {
            return forge(r_point, r, keys.secret_scalar, mixed_key, message);
        }
    }
}

struct Case {
    std::string name;
    Signature signature;
    Point key;
    Bytes message;
    bool valid;
    Signature global{};  // over the signature and the trusted comment, for `key`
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
    // meets it: libsodium accepts it, and so must the check.
    const Point mixed_key = add(keys.public_key, kOrderFour);
    table.push_back({"key with a small component", sign_for_mixed_key(keys, mixed_key, message),
                     mixed_key, message, true});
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

    // The keys of small order or not canonical have no signature that holds: theirs is
    // refused before the global signature is looked at.
    for (Case& c : table) {
        const Bytes signed_too = global_message(c.signature);
        if (c.key == mixed_key) {
            c.global = sign_for_mixed_key(keys, mixed_key, signed_too);
        } else {
            c.global = sign(c.key == other.public_key ? other : keys, signed_too);
        }
    }
    return table;
}

TEST(MinisignLegacySignature, AcceptsGoodSignaturesAndRefusesCraftedOnes) {
    ASSERT_GE(sodium_init(), 0);
    // The test's own arithmetic: L reduces to zero, T has order exactly four.
    std::array<std::uint8_t, 64> wide_order{};
    std::copy(kGroupOrder.begin(), kGroupOrder.end(), wide_order.begin());
    Scalar reduced;
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide_order.data());
    ASSERT_EQ(reduced, Scalar{});
    ASSERT_EQ(times(4, kOrderFour), kIdentity);
    ASSERT_NE(times(2, kOrderFour), kIdentity);

    const Scratch scratch;
    for (const Case& c : cases()) {
        const fs::path file = write(scratch.path() / "release.tar.gz", c.message);
        auto verified =
            verify_minisign(public_key(c.key), signature_file(c.signature, c.global), file);
        if (c.valid) {
            EXPECT_TRUE(verified) << c.name << ": " << verified.error();
        } else {
            ASSERT_FALSE(verified) << c.name;
            EXPECT_EQ(verified.error(), "the signature doesn't match the downloaded update")
                << c.name;
        }
    }
}

TEST(MinisignLegacySignature, AFileThatCantBeMappedIsRefusedWithItsReason) {
    ASSERT_GE(sodium_init(), 0);
    const Keys keys = make_keys();
    const Scratch scratch;
    const Bytes message = random_bytes(100);
    const Signature signature = sign(keys, message);
    const std::string text = signature_file(signature, sign(keys, global_message(signature)));
    ASSERT_TRUE(verify_minisign(public_key(keys.public_key), text,
                                write(scratch.path() / "release.tar.gz", message)));

    const struct {
        fs::path file;
        std::string error;
    } cases[] = {
        {scratch.path() / "missing.tar.gz",
         "the downloaded update couldn't be opened (No such file or directory)"},
        {scratch.path(), "the downloaded update isn't a file"},
    };
    for (const auto& c : cases) {
        auto verified = verify_minisign(public_key(keys.public_key), text, c.file);
        ASSERT_FALSE(verified) << c.file;
        EXPECT_EQ(verified.error(), c.error);
    }
}

}  // namespace
}  // namespace desktop
