#pragma once
// The page's files, compiled into the executable as brotli streams and keyed by path.
//
// A key is the file's path with a leading "/" ("/index.html"); it must match exactly.
// `lookup` decompresses into a fresh buffer on every call and yields nothing for an
// unknown key or a stream that does not decompress whole: never a partial file.
// The stored streams and hash lists are referred to in place, never copied.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace desktop {

struct EmbeddedFile {
    std::string_view key;
    std::span<const std::uint8_t> stored;  // brotli stream
};

// The content security hash sources of a document that has a list of its own.
struct DocumentHashes {
    std::string_view key;
    std::span<const std::string_view> script_hashes;
};

// Constant data produced by the build (see desktop_embed_assets in parts/assets.cmake).
struct EmbeddedAssets {
    std::span<const EmbeddedFile> files;
    std::span<const std::string_view> script_hashes;  // apply to every document
    std::span<const DocumentHashes> documents;
};

class AssetMap {
  public:
    explicit AssetMap(EmbeddedAssets assets) : assets_(assets) {}

    std::optional<std::vector<std::uint8_t>> lookup(std::string_view key) const;

    // The global script hash sources followed by the document's own; nothing when the key
    // has no list of its own.
    std::optional<std::vector<std::string_view>> document_script_hashes(std::string_view key) const;

    std::span<const std::string_view> script_hashes() const { return assets_.script_hashes; }
    bool contains(std::string_view key) const;

  private:
    EmbeddedAssets assets_;
};

// The MIME type a file is served with, from its extension.
std::string_view content_type_for(std::string_view key);

}  // namespace desktop
