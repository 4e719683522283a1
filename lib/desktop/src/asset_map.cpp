/*
 * Hands out the build's embedded page files by key, together with what serving them needs. Each
 * file is stored Brotli-compressed and is decoded again on every lookup, since nothing is cached.
 * The map also gives the script hashes a document's content policy must allow and a MIME type for
 * a key's extension. Every search is linear and the first entry with a matching key wins.
 */
#include "desktop/asset_map.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace desktop {
namespace {

// Far above any page file; stops a corrupt stream from growing without end.
constexpr std::size_t kMaxPlainBytes = 64u << 20;

// Decodes one complete Brotli stream in 16384-byte chunks. It fails when the decoder can't be
// made, the output passes the cap, the input ends before the stream does, the stream is corrupt,
// or bytes follow its end.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> plain;
    std::size_t available_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    std::uint8_t chunk[16384];
    for (;;) {
        std::size_t available_out = sizeof chunk;
        std::uint8_t* next_out = chunk;
        BrotliDecoderResult result = BrotliDecoderDecompressStream(
            state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        // Copied before the result is checked, so output written by the call that finishes the
        // stream is kept; next_out marks how far this call filled the chunk.
        plain.insert(plain.end(), chunk, next_out);
        // Checked once per chunk, so the vector can hold up to one chunk beyond the cap before the
        // decode gives up.
        if (plain.size() > kMaxPlainBytes) {
            return std::nullopt;
        }
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                // Trailing bytes after the stream mean it isn't what the build stored.
                if (available_in != 0) {
                    return std::nullopt;
                }
                return plain;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                // The chunk was filled, so loop to drain more output from the input the decoder
                // still holds.
                continue;
            // All stored bytes were handed over on the first call, so a request for more input
            // means the stream was cut short.
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
            case BROTLI_DECODER_RESULT_ERROR:
                return std::nullopt;
        }
    }
}

}  // namespace

// Each call decodes again and returns its own copy. An unknown key and a stream that fails to
// decode both give nullopt, so the caller can't tell them apart.
std::optional<std::vector<std::uint8_t>> AssetMap::lookup(std::string_view key) const {
    for (const EmbeddedFile& file : assets_.files) {
        if (file.key == key) {
            return decompress(file.stored);
        }
    }
    return std::nullopt;
}

// Compares keys only, without decoding, so it is true even for an entry whose stored stream lookup
// would reject.
bool AssetMap::contains(std::string_view key) const {
    return std::ranges::any_of(assets_.files,
                               [&](const EmbeddedFile& file) { return file.key == key; });
}

// For a document key this gives the shared hashes first, then the document's own: shared {a, b}
// and own {c} give {a, b, c}. It gives nullopt for any other key, so the caller can fall back to
// the shared list. The views refer into the map's data.
std::optional<std::vector<std::string_view>> AssetMap::document_script_hashes(
    std::string_view key) const {
    for (const DocumentHashes& document : assets_.documents) {
        if (document.key == key) {
            std::vector<std::string_view> all(assets_.script_hashes.begin(),
                                              assets_.script_hashes.end());
            all.insert(all.end(), document.script_hashes.begin(), document.script_hashes.end());
            return all;
        }
    }
    return std::nullopt;
}

// Matches by suffix in table order and is case-sensitive, so "INDEX.HTML" or a key with no listed
// extension gets application/octet-stream.
std::string_view content_type_for(std::string_view key) {
    struct Type {
        std::string_view extension;
        std::string_view mime;
    };
    static constexpr Type kTypes[] = {{".html", "text/html"},    {".js", "text/javascript"},
                                      {".css", "text/css"},      {".png", "image/png"},
                                      {".svg", "image/svg+xml"}, {".json", "application/json"},
                                      {".ico", "image/x-icon"}};
    for (const Type& type : kTypes) {
        if (key.ends_with(type.extension)) {
            return type.mime;
        }
    }
    return "application/octet-stream";
}

}  // namespace desktop
