#pragma once
// Checks a file against a minisign signature before anything trusts its contents.
//
// The signature is the base64 text of a minisign signature file: an untrusted comment, the
// signature line, the trusted comment and the global signature. The signature must name the
// key's identifier, sign the file (directly, or its BLAKE2b-512 hash in the prehashed kind)
// and carry a global signature over itself and the trusted comment. Any doubt refuses. The
// process makes no copy of the file, so its size doesn't matter to memory: the prehashed
// kind reads it in blocks, the legacy kind checks a read-only mapping of it.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/minisign_key.h"

namespace desktop {

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 std::string_view signature_base64,
                                                 const std::filesystem::path& file);

}  // namespace desktop
