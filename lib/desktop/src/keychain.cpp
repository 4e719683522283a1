// The keychain item over libsecret (the freedesktop Secret Service).
#include "desktop/keychain.h"

#include <libsecret/secret.h>

#include <memory>

namespace desktop {

namespace {

// A generic password found by its service and account alone, whoever stored it.
const SecretSchema* generic_password() {
    // The schema is built once, on first use, and shared by every call.
    // SECRET_SCHEMA_DONT_MATCH_NAME makes lookups match on the service and account attributes
    // alone, whatever schema name the item was stored under. The attribute slots after the two set
    // here stay zeroed, and the zeroed slot ends the list.
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.freedesktop.Secret.Generic";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// kKeychainService is copied into a std::string once, so the c_str() handed to libsecret is the
// same valid pointer on every call.
const std::string& service() {
    static const std::string text(kKeychainService);
    return text;
}

// Takes the error and frees it. A call that failed without setting an error gets a generic
// message. The flag is false here and true only in missing(), so a caller can tell a failure from
// an absent item.
KeychainError error_from(GError* error) {
    KeychainError out{error != nullptr ? error->message : "The keychain didn't answer.", false};
    g_clear_error(&error);
    return out;
}

KeychainError missing() {
    return {"There is no such keychain item.", true};
}

}  // namespace

// The arguments after &error are attribute name/value pairs ended by nullptr, the same pairs that
// password() and remove() look up. A store that reports failure without an error still fails, with
// error_from's generic message.
std::expected<void, KeychainError> KeychainEntry::set_password(std::string_view password) const {
    const std::string label = "Orvane uploader sign-in (" + account_ + ")";
    const std::string secret(password);
    GError* error = nullptr;
    gboolean stored = secret_password_store_sync(
        generic_password(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
        &error, "service", service().c_str(), "account", account_.c_str(), nullptr);
    if (!stored || error != nullptr)
        return std::unexpected(error_from(error));
    return {};
}

std::expected<std::string, KeychainError> KeychainEntry::password() const {
    GError* error = nullptr;
    // The unique_ptr frees the looked-up secret with secret_password_free on every return path,
    // including the early error return.
    std::unique_ptr<gchar, decltype(&secret_password_free)> secret(
        secret_password_lookup_sync(generic_password(), nullptr, &error, "service",
                                    service().c_str(), "account", account_.c_str(), nullptr),
        &secret_password_free);
    if (error != nullptr)
        return std::unexpected(error_from(error));
    // No error and no secret means no item matched, which is reported as missing rather than as a
    // failure.
    if (!secret)
        return std::unexpected(missing());
    return std::string(secret.get());
}

std::expected<void, KeychainError> KeychainEntry::remove() const {
    GError* error = nullptr;
    gboolean removed =
        secret_password_clear_sync(generic_password(), nullptr, &error, "service",
                                   service().c_str(), "account", account_.c_str(), nullptr);
    if (error != nullptr)
        return std::unexpected(error_from(error));
    // A clear that matched nothing returns false without setting an error.
    if (!removed)
        return std::unexpected(missing());
    return {};
}

// The entry is handed out only when a Secret Service can be reached. That service object is
// released at once, and the entry keeps only the account. When no service is reached, the error is
// freed and nullopt is returned.
std::optional<KeychainEntry> keychain_entry(std::string_view account) {
    GError* error = nullptr;
    SecretService* secret_service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (secret_service == nullptr) {
        g_clear_error(&error);
        return std::nullopt;
    }
    g_object_unref(secret_service);
    return KeychainEntry(std::string(account));
}

// Every failure collapses to nullopt: no service, a lookup error, or no stored item.
std::optional<std::string> keychain_token(std::string_view account) {
    auto entry = keychain_entry(account);
    if (!entry)
        return std::nullopt;
    auto token = entry->password();
    if (!token)
        return std::nullopt;
    return std::move(*token);
}

}  // namespace desktop
