/*
 * Checks a file against a minisign signature and a parsed public key. parse decodes the base64
 * signature file into exactly four lines. verify_minisign then checks three things in order: that
 * the signature's key id matches the key; that the signature line signs the file, which is hashed
 * in blocks for the prehashed "ED" kind and mapped read-only for the legacy "Ed" kind; and that
 * the global signature signs the signature bytes followed by the trusted comment. Failures about
 * the signature itself begin with "the signature".
 */
#include "desktop/minisign_signature.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "base64.h"
#include "mapped_file.h"

namespace desktop {
namespace {

using detail::from_base64;

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, crypto_sign_BYTES> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

// Splits the text on line feeds and drops each line's trailing carriage return. A final line end
// adds no empty last line, but empty lines in between are kept. For example, "a\r\nb\n" gives
// {"a", "b"}, and "a\n\nb" gives three lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return lines;
}

std::unexpected<std::string> refuse(std::string why) {
    return std::unexpected("the signature " + std::move(why));
}

std::expected<Signature, std::string> parse(std::string_view signature_base64) {
    auto file = from_base64(signature_base64);
    if (!file) {
        return refuse("isn't base64 text");
    }
    auto lines =
        lines_of(std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
    // The file must be exactly four lines: untrusted comment, signature line, trusted comment and
    // global signature.
    if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
        return refuse("isn't a minisign signature file");
    }
    auto line = from_base64(lines[1]);
    // The signature line must decode to 2 algorithm bytes, an 8-byte key id and a
    // crypto_sign_BYTES signature, and nothing else.
    if (!line || line->size() != 2 + 8 + crypto_sign_BYTES) {
        return refuse("line isn't a minisign signature");
    }
    Signature parsed;
    std::string_view algorithm(reinterpret_cast<const char*>(line->data()), 2);
    if (algorithm == "ED") {
        parsed.prehashed = true;
    } else if (algorithm != "Ed") {
        return refuse("uses an unknown algorithm");
    }
    std::copy_n(line->begin() + 2, 8, parsed.key_id.begin());
    std::copy_n(line->begin() + 10, crypto_sign_BYTES, parsed.signature.begin());
    parsed.trusted_comment = lines[2].substr(kTrusted.size());
    auto global = from_base64(lines[3]);
    if (!global || global->size() != crypto_sign_BYTES) {
        return refuse("has no valid global signature");
    }
    std::copy(global->begin(), global->end(), parsed.global_signature.begin());
    return parsed;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Feeds the file to `take` in blocks; false when it can't be read to its end.
template <typename Take>
bool read_blocks(const std::filesystem::path& path, Take take) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return false;
    }
    // Reads in 64 KiB blocks.
    std::vector<std::uint8_t> block(1 << 16);
    // fread returns zero both at end of file and on a read error. ferror tells the two apart after
    // the loop.
    while (std::size_t got = std::fread(block.data(), 1, block.size(), file.get())) {
        take(block.data(), got);
    }
    return std::ferror(file.get()) == 0;
}

constexpr const char* kDownload = "the downloaded update";

// Whether the signature line signs the file: its BLAKE2b-512 hash in the prehashed kind, read
// in blocks; the file itself in the legacy kind, checked over a read-only mapping of it. In
// neither does the process hold a copy of the file, whatever its size.
std::expected<bool, std::string> signs_file(const Signature& signature,
                                            const MinisignPublicKey& key,
                                            const std::filesystem::path& path) {
    if (signature.prehashed) {
        crypto_generichash_state state;
        // An unkeyed BLAKE2b hash with the longest output, crypto_generichash_BYTES_MAX bytes,
        // which is what the prehashed signature signs.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        const bool read = read_blocks(path, [&](const std::uint8_t* data, std::size_t size) {
            crypto_generichash_update(&state, data, size);
        });
        if (!read) {
            return std::unexpected(std::string(kDownload) + " couldn't be read");
        }
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash;
        crypto_generichash_final(&state, hash.data(), hash.size());
        return crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(),
                                           key.key.data()) == 0;
    }
    // The legacy kind signs the raw bytes. The mapping supplies them without a copy, and an empty
    // file gives an empty span.
    auto file = detail::MappedFile::map(path, kDownload);
    if (!file) {
        return std::unexpected(file.error());
    }
    const auto bytes = file->bytes();
    return crypto_sign_verify_detached(signature.signature.data(), bytes.data(), bytes.size(),
                                       key.key.data()) == 0;
}

}  // namespace

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_base64,
                                                 const std::filesystem::path& file) {
    if (sodium_init() < 0) {
        return std::unexpected(std::string("the signature library couldn't start"));
    }
    auto signature = parse(signature_base64);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    // A key id mismatch is reported with both ids. A temporary key is built only to reuse
    // key_id_text's formatting.
    if (signature->key_id != key.key_id) {
        MinisignPublicKey other;
        other.key_id = signature->key_id;
        return refuse("was made with another key (" + other.key_id_text() + ", not " +
                      key.key_id_text() + ")");
    }
    // The file is checked before the trusted comment, so a file mismatch is reported first.
    auto holds = signs_file(*signature, key, file);
    if (!holds) {
        return std::unexpected(holds.error());
    }
    if (!*holds) {
        return refuse("doesn't match the downloaded update");
    }
    // The global signature covers the file signature's bytes followed by the trusted comment's
    // text. Checking it ties the comment to this particular signature.
    std::vector<std::uint8_t> global(signature->signature.begin(), signature->signature.end());
    global.insert(global.end(), signature->trusted_comment.begin(),
                  signature->trusted_comment.end());
    if (crypto_sign_verify_detached(signature->global_signature.data(), global.data(),
                                    global.size(), key.key.data()) != 0) {
        return std::unexpected(
            std::string("the signature's trusted comment isn't signed by the update key"));
    }
    return {};
}

}  // namespace desktop
