/*
 * Checks random_token and Pkce: tokens are URL-safe base64 without padding, from_verifier derives
 * a fixed challenge from a given verifier, and generate yields a fresh verifier whose pair equals
 * what from_verifier rebuilds from it.
 */
#include "uploader-core/pkce.h"

#include <gtest/gtest.h>

namespace core {
namespace {

bool is_url_safe(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
               "0123456789-_") == std::string::npos;
}

TEST(RandomToken, IsUrlSafeBase64WithoutPadding) {
    // Unpadded base64 gives ceil(4·bytes/3) characters: 32 bytes → 42.67 → 43, 256 → 342, 300 →
    // 400, and 0 bytes an empty token.
    struct Case {
        std::size_t bytes;
        std::size_t chars;
    } cases[] = {{0, 0}, {1, 2}, {32, 43}, {256, 342}, {300, 400}};
    for (auto c : cases) {
        std::string token = random_token(c.bytes);
        EXPECT_EQ(token.size(), c.chars) << c.bytes;
        EXPECT_TRUE(is_url_safe(token)) << token;
    }
    EXPECT_NE(random_token(32), random_token(32));
}

TEST(Pkce, ReproducesTheRfc7636Example) {
    Pkce pair = Pkce::from_verifier("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pair.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Pkce, GeneratedPairHashesItsOwnVerifier) {
    Pkce pair = Pkce::generate();
    EXPECT_EQ(pair.verifier.size(), 43u);
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_TRUE(is_url_safe(pair.verifier));
    EXPECT_TRUE(is_url_safe(pair.challenge));
    // Equality of the whole pair shows the challenge depends only on the verifier.
    EXPECT_EQ(Pkce::from_verifier(pair.verifier), pair);
    EXPECT_NE(Pkce::generate().verifier, pair.verifier);
}

}  // namespace
}  // namespace core
