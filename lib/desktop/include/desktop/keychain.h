#pragma once
// The one keychain item of the uploader: a generic password in the Secret Service with the
// service "com.orvane.uploader", the site address as its account and the access token as
// its password. Each site address has an item of its own. A missing item means signed out.
//
// Calls go straight to the Secret Service on the calling thread; they may block briefly
// while it answers.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view kKeychainService = "com.orvane.uploader";

struct KeychainError {
    std::string message;   // the Secret Service's own text
    bool missing = false;  // a delete failed because no such item exists
};

// The item of one account (site address); it may or may not exist yet.
class KeychainEntry {
  public:
    explicit KeychainEntry(std::string account) : account_(std::move(account)) {}

    const std::string& account() const { return account_; }

    // Creates the item or overwrites its password.
    std::expected<void, KeychainError> set_password(std::string_view password) const;
    // The stored password; an error with `missing` when there is no item.
    std::expected<std::string, KeychainError> password() const;
    // Removes the item; an error with `missing` when there was none.
    std::expected<void, KeychainError> remove() const;

  private:
    std::string account_;
};

// A handle for the account's item, or none when the Secret Service can't be reached.
std::optional<KeychainEntry> keychain_entry(std::string_view account);

// The stored token of the account; none on any failure or when nothing is stored.
std::optional<std::string> keychain_token(std::string_view account);

}  // namespace desktop
