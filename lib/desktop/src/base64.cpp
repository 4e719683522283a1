/*
 * Decodes standard padded base64 through libsodium, giving nullopt for bad text.
 */
#include "base64.h"

#include <sodium.h>

namespace desktop::detail {

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // The decode also fails when characters are left after the decoder stops, so trailing text
    // can't pass.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace desktop::detail
