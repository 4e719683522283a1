/*
 * Parses a minisign public key given as the base64 text of the whole key file. The decoded file
 * must be two lines: one starting with "untrusted comment: ", then a base64 key line. The key line
 * decodes to 42 bytes: the two-byte algorithm "Ed", an 8-byte key id and a 32-byte Ed25519 key.
 * key_id_text prints the id as hex.
 */
#include "desktop/minisign_key.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "base64.h"

namespace desktop {
namespace {

constexpr std::string_view kCommentPrefix = "untrusted comment: ";

using detail::from_base64;

// Drops one trailing carriage return, so key files with CRLF line ends parse.
std::string_view without_line_end(std::string_view line) {
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    return line;
}

}  // namespace

// Emits the bytes from last to first, two hex digits each, then strips leading zeros. For example,
// an id whose first byte is 0x01 and whose other bytes are zero gives "0000000000000001", printed
// as "1". An all-zero id prints as "0".
std::string MinisignPublicKey::key_id_text() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // minisign prints the identifier as a little-endian 64-bit number, without leading zeros.
    for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
        text += kDigits[*byte >> 4];
        text += kDigits[*byte & 0x0f];
    }
    std::size_t first = text.find_first_not_of('0');
    return first == std::string::npos ? "0" : text.substr(first);
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view base64) {
    if (sodium_init() < 0) {
        return std::unexpected(std::string("The signature library couldn't start."));
    }
    auto file = from_base64(base64);
    if (!file) {
        return std::unexpected(std::string("The update key isn't base64 text."));
    }
    std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
    std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) {
        return std::unexpected(std::string("The update key file has no key line."));
    }
    std::string_view comment = without_line_end(text.substr(0, first_end));
    // Only one trailing line end is dropped. A newline still left in the key line means the file
    // has extra lines.
    std::string_view key_line = text.substr(first_end + 1);
    if (key_line.ends_with('\n')) {
        key_line.remove_suffix(1);
    }
    key_line = without_line_end(key_line);
    if (!comment.starts_with(kCommentPrefix)) {
        return std::unexpected(std::string("The update key file doesn't start with a comment."));
    }
    if (key_line.find('\n') != std::string_view::npos) {
        return std::unexpected(std::string("The update key file has more than two lines."));
    }
    auto key = from_base64(key_line);
    // 42 is the 2 algorithm bytes, plus the 8 id bytes copied from offset 2, plus the 32 key bytes
    // copied from offset 10.
    if (!key || key->size() != 42) {
        return std::unexpected(std::string("The update key line isn't a minisign key."));
    }
    // Only "Ed" is accepted as a key's algorithm. Any other two bytes are refused.
    if ((*key)[0] != 'E' || (*key)[1] != 'd') {
        return std::unexpected(std::string("The update key isn't an Ed25519 minisign key."));
    }
    MinisignPublicKey parsed;
    std::copy_n(key->begin() + 2, 8, parsed.key_id.begin());
    std::copy_n(key->begin() + 10, 32, parsed.key.begin());
    parsed.comment = comment.substr(kCommentPrefix.size());
    return parsed;
}

}  // namespace desktop
