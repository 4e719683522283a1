/*
 * Produces random URL-safe tokens and PKCE pairs using libsodium. random_token fills a buffer from
 * the system source in chunks and encodes it as unpadded base64url. from_verifier hashes a
 * verifier with SHA-256 and encodes the digest the same way as the challenge, and generate
 * combines the two.
 */
#include "uploader-core/pkce.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sodium.h>

namespace core {

namespace {

void init_sodium() {
    // sodium_init is safe to call repeatedly and from several threads.
    if (sodium_init() < 0) {
        std::fputs("internal fault: the OS random number generator is available\n", stderr);
        std::abort();
    }
}

std::string base64url(const unsigned char* bytes, std::size_t length) {
    constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The encoded length includes a terminating zero, which resize cuts off. For example, 32 bytes
    // encode to 43 characters.
    std::string out(sodium_base64_ENCODED_LEN(length, variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes, length, variant);
    out.resize(out.find('\0'));
    return out;
}

}  // namespace

std::string random_token(std::size_t bytes) {
    init_sodium();
    std::vector<unsigned char> buffer(bytes);
    // The system source hands out at most 256 bytes per request.
    for (std::size_t done = 0; done < bytes;) {
        std::size_t chunk = std::min<std::size_t>(256, bytes - done);
        randombytes_buf(buffer.data() + done, chunk);
        done += chunk;
    }
    return base64url(buffer.data(), buffer.size());
}

Pkce Pkce::from_verifier(std::string verifier) {
    init_sodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()),
                       verifier.size());
    std::string challenge = base64url(digest, sizeof digest);
    return Pkce{std::move(verifier), std::move(challenge)};
}

Pkce Pkce::generate() {
    // 32 random bytes make a 43-character verifier.
    return from_verifier(random_token(32));
}

}  // namespace core
