/*
 * Implements the app's keychain on top of the desktop keychain. Tokens are read directly, while
 * store and remove first open the entry for the account and translate desktop errors into
 * KeychainFailure kinds.
 */
#include "app/secret_keychain.h"

#include "desktop/keychain.h"

namespace app {
namespace {

// A missing entry becomes Missing and every other error becomes Other; the desktop message is
// kept.
std::expected<void, KeychainFailure> translated(std::expected<void, desktop::KeychainError> done) {
    if (!done) {
        const desktop::KeychainError& error = done.error();
        return std::unexpected(KeychainFailure{
            error.missing ? KeychainFailure::Kind::Missing : KeychainFailure::Kind::Other,
            error.message});
    }
    return {};
}

KeychainFailure unreachable() {
    return {KeychainFailure::Kind::Unreachable, "The keychain can't be reached."};
}

}  // namespace

std::optional<std::string> SecretKeychain::token(std::string_view account) {
    return desktop::keychain_token(account);
}

std::expected<void, KeychainFailure> SecretKeychain::store(std::string_view account,
                                                           std::string_view token) {
    auto entry = desktop::keychain_entry(account);
    // No entry handle means the keychain itself couldn't be opened, which is reported as
    // Unreachable with a fixed message.
    if (!entry) {
        return std::unexpected(unreachable());
    }
    return translated(entry->set_password(token));
}

std::expected<void, KeychainFailure> SecretKeychain::remove(std::string_view account) {
    auto entry = desktop::keychain_entry(account);
    if (!entry) {
        return std::unexpected(unreachable());
    }
    return translated(entry->remove());
}

}  // namespace app
