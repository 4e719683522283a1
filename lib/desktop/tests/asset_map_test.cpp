/*
 * Tests AssetMap over Brotli-compressed embedded files. An exact key yields the whole decompressed
 * file, any other spelling of a key finds nothing, and a damaged stream is listed yet yields
 * nothing. A document's script hashes are the global list followed by its own. content_type_for is
 * checked against file extensions.
 */
#include "desktop/asset_map.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace desktop {
namespace {

std::vector<std::uint8_t> brotli(const std::string& plain) {
    // The buffer gets the encoder's worst-case bound plus headroom. size goes in as the capacity
    // and comes back as the bytes written, so the resize trims the buffer to the stream.
    std::vector<std::uint8_t> stored(BrotliEncoderMaxCompressedSize(plain.size()) + 64);
    std::size_t size = stored.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
        reinterpret_cast<const std::uint8_t*>(plain.data()), &size, stored.data()));
    stored.resize(size);
    return stored;
}

std::string text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

class AssetMapTest : public ::testing::Test {
  protected:
    std::string page = "<!doctype html><title>t</title>";
    // Any early stop while decoding would lose the "end" tail, and comparing the whole text
    // catches that.
    std::string large = std::string(100000, 'x') + "end";  // more than one output chunk
    std::vector<std::uint8_t> page_stream = brotli(page);
    std::vector<std::uint8_t> large_stream = brotli(large);
    // Halving cuts the stream before its end, trailing adds a byte after a complete stream, and
    // garbage is no Brotli stream at all. All three must be refused whole.
    std::vector<std::uint8_t> truncated = [&] {
        auto stream = page_stream;
        stream.resize(stream.size() / 2);
        return stream;
    }();
    std::vector<std::uint8_t> trailing = [&] {
        auto stream = page_stream;
        stream.push_back(0);
        return stream;
    }();
    std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0x12, 0x34};
    std::vector<EmbeddedFile> files = {{"/index.html", page_stream},
                                       {"/big.js", large_stream},
                                       {"/truncated.css", truncated},
                                       {"/trailing.css", trailing},
                                       {"/garbage.png", garbage}};
    static constexpr std::string_view kGlobal[] = {"'sha256-a'"};
    static constexpr std::string_view kOwn[] = {"'sha256-b'"};
    std::vector<DocumentHashes> documents = {{"/index.html", kOwn}};
    // Only /index.html has document hashes.
    AssetMap map{EmbeddedAssets{files, kGlobal, documents}};
};

TEST_F(AssetMapTest, ExactKeysYieldTheWholeFile) {
    EXPECT_EQ(text(*map.lookup("/index.html")), page);
    EXPECT_EQ(text(*map.lookup("/big.js")), large);
}

TEST_F(AssetMapTest, OtherFormsOfAKeyYieldNothing) {
    // Lookups are byte-exact: no leading slash is added, case is not folded, and doubled or
    // trailing slashes are not tidied.
    for (std::string_view key : {"index.html", "/index.htm", "/INDEX.HTML", "//index.html",
                                 "/index.html/", "", "/", "/favicon.ico"}) {
        EXPECT_FALSE(map.lookup(key)) << key;
        EXPECT_FALSE(map.contains(key)) << key;
    }
}

TEST_F(AssetMapTest, ABrokenStreamYieldsNothingRatherThanPartOfTheFile) {
    for (std::string_view key : {"/truncated.css", "/trailing.css", "/garbage.png"}) {
        EXPECT_TRUE(map.contains(key)) << key;
        EXPECT_FALSE(map.lookup(key)) << key;
    }
}

TEST_F(AssetMapTest, DocumentHashesAreTheGlobalListThenTheDocumentsOwn) {
    auto hashes = map.document_script_hashes("/index.html");
    ASSERT_TRUE(hashes);
    EXPECT_EQ(*hashes, (std::vector<std::string_view>{"'sha256-a'", "'sha256-b'"}));
    // A file with no document entry gets no list at all, not just the global hashes.
    EXPECT_FALSE(map.document_script_hashes("/big.js"));
}

TEST(ContentType, FollowsTheExtension) {
    struct Case {
        std::string_view key, type;
    };
    for (auto [key, type] :
         {Case{"/index.html", "text/html"}, Case{"/assets/index-x.js", "text/javascript"},
          Case{"/assets/index-x.css", "text/css"}, Case{"/icon.png", "image/png"},
          Case{"/unknown", "application/octet-stream"}}) {
        EXPECT_EQ(content_type_for(key), type) << key;
    }
}

}  // namespace
}  // namespace desktop
