// The page as the executable carries it.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <iterator>

#include "app-web/config.h"
#include "app-web/context.h"
#include "desktop/asset_map.h"
#include "desktop/content_policy.h"

namespace app::web {
namespace {

// The four files of the built page, as keys of the embedded map with a leading slash. These are
// the exact names the page refers to.
constexpr std::string_view kKeys[] = {"/index.html", "/assets/index-DtIE0PM8.js",
                                      "/assets/index-DoMtMoAr.css", "/icon.png"};

// Reads a page file from the source directory as bytes. A file that can't be opened gives an empty
// vector, so a comparison with it fails.
std::vector<std::uint8_t> source_file(std::string_view key) {
    std::ifstream in(std::string(PAGE_SOURCE_DIR) + std::string(key), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Formats a content security policy hash source: the SHA-256 digest in standard base64, wrapped as
// 'sha256-…'.
std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // The encoded length includes the terminating zero, so text can be used as a C string.
    char text[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(text, sizeof text, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + text + "'";
}

TEST(PageAssets, EachKeyYieldsItsFileExactly) {
    desktop::AssetMap map(page_assets());
    ASSERT_EQ(page_assets().files.size(), std::size(kKeys));
    for (std::string_view key : kKeys) {
        auto bytes = map.lookup(key);
        ASSERT_TRUE(bytes) << key;
        EXPECT_EQ(*bytes, source_file(key)) << key;
    }
}

// Lookup matches keys exactly: no missing leading slash is added, no query is stripped, letter
// case matters, and there are no directory keys or default files.
TEST(PageAssets, OnlyTheExactKeysAreFound) {
    desktop::AssetMap map(page_assets());
    for (std::string_view key : {"index.html", "assets/index-DtIE0PM8.js", "/favicon.ico",
                                 "/assets/", "/index.html?x", "/Icon.png"}) {
        EXPECT_FALSE(map.lookup(key)) << key;
    }
}

TEST(PageAssets, TheBrandImageIsA128PixelRgbaPng) {
    auto png = *desktop::AssetMap(page_assets()).lookup("/icon.png");
    // 33 bytes covers the 8-byte signature, the 4-byte length, the 4-byte type, the 13 bytes of
    // IHDR data and the 4-byte CRC. Width is at 16, height at 20, bit depth at 24, colour type at
    // 25 and interlace at 28.
    ASSERT_GT(png.size(), 33u);
    const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    auto be32 = [&](std::size_t at) {
        // Each byte is promoted to int before shifting; that is enough for a width or height of
        // 128.
        return (png[at] << 24) | (png[at + 1] << 16) | (png[at + 2] << 8) | png[at + 3];
    };
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 128);
    EXPECT_EQ(be32(20), 128);
    EXPECT_EQ(png[24], 8);  // bits per channel
    EXPECT_EQ(png[25], 6);  // RGBA
    EXPECT_EQ(png[28], 0);  // not interlaced
}

TEST(PageAssets, TheServedPolicyAddsTheScriptHashAndKeepsSelf) {
    desktop::AssetMap map(page_assets());
    auto script = *map.lookup("/assets/index-DtIE0PM8.js");
    std::string hash = sha256_source(script);
    // 53 = 8 for "'sha256-", plus 44 base64 characters for the 32-byte digest, plus the closing
    // quote.
    EXPECT_EQ(hash.size(), 53u);

    ASSERT_EQ(map.script_hashes().size(), 1u);
    EXPECT_EQ(map.script_hashes()[0], hash);
    auto document = map.document_script_hashes("/index.html");
    ASSERT_TRUE(document);
    EXPECT_EQ(*document, std::vector<std::string_view>{hash});
    EXPECT_FALSE(map.document_script_hashes("/icon.png"));

    // The configured policy has no script-src, so one is appended with 'self' and the document's
    // script hash.
    EXPECT_EQ(
        desktop::policy_with_script_hashes(compiled_config().content_security_policy, *document),
        "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'; "
        "script-src 'self' " +
            hash);
}

}  // namespace
}  // namespace app::web
