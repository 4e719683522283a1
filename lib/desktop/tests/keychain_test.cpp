// Against the session's real Secret Service (gnome-keyring under scripts/with-desktop-session).
#include "desktop/keychain.h"

#include <libsecret/secret.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace desktop {
namespace {

// An account of its own per test and run, so parallel runs never share an item.
std::string test_account(std::string_view name) {
    // Joins the test's name and the process id, so each test and each concurrent run gets an
    // account of its own.
    return "http://127.0.0.1:9/" + std::string(name) + "/" + std::to_string(::getpid());
}

KeychainEntry entry_for(const std::string& account) {
    auto entry = keychain_entry(account);
    // Records the failure but still returns an entry built from the account. The test then runs on
    // and its later checks fail, rather than dereferencing an empty result.
    if (!entry) {
        ADD_FAILURE() << "No Secret Service: run the tests under scripts/with-desktop-session";
        return KeychainEntry(account);
    }
    return *entry;
}

// What any Secret Service client sees: a generic password with service and account.
std::optional<std::string> lookup_as_another_client(const std::string& account) {
    SecretSchema schema{};
    schema.name = "any.other.client";
    // With DONT_MATCH_NAME the lookup matches on the service and account attributes alone,
    // whatever schema name the item was stored under.
    schema.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    schema.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    gchar* found =
        secret_password_lookup_sync(&schema, nullptr, nullptr, "service", "com.orvane.uploader",
                                    "account", account.c_str(), nullptr);
    // Null when no item matches. The returned buffer must be released with secret_password_free,
    // so it is copied first.
    if (found == nullptr)
        return std::nullopt;
    std::string out(found);
    secret_password_free(found);
    return out;
}

// An item that doesn't exist reports missing both before set_password and after remove, not a
// generic failure. A second set_password replaces the first token rather than adding another item.
TEST(Keychain, StoresOverwritesReadsAndDeletesTheItem) {
    const std::string account = test_account("lifecycle");
    KeychainEntry entry = entry_for(account);

    auto before = entry.password();
    ASSERT_FALSE(before);
    EXPECT_TRUE(before.error().missing);
    EXPECT_EQ(keychain_token(account), std::nullopt);

    ASSERT_TRUE(entry.set_password("first-token"));
    EXPECT_EQ(keychain_token(account), "first-token");
    ASSERT_TRUE(entry.set_password("second-token"));
    EXPECT_EQ(entry.password().value_or(""), "second-token");
    EXPECT_EQ(lookup_as_another_client(account), "second-token");

    EXPECT_TRUE(entry.remove());
    EXPECT_EQ(keychain_token(account), std::nullopt);
    EXPECT_EQ(lookup_as_another_client(account), std::nullopt);

    auto again = entry.remove();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().missing);
}

// Storing, reading and removing one account's item leaves the other account's item untouched, in
// both directions.
TEST(Keychain, EachSiteAddressHasItsOwnItem) {
    const std::string site = test_account("site");
    const std::string other_site = test_account("other-site");
    KeychainEntry entry = entry_for(site);
    ASSERT_TRUE(entry.set_password("token-of-site"));

    EXPECT_EQ(keychain_token(other_site), std::nullopt);
    EXPECT_EQ(keychain_token(site), "token-of-site");

    ASSERT_TRUE(entry_for(other_site).set_password("token-of-other-site"));
    EXPECT_EQ(keychain_token(site), "token-of-site");
    EXPECT_TRUE(entry_for(other_site).remove());
    EXPECT_EQ(keychain_token(site), "token-of-site");
    EXPECT_TRUE(entry.remove());
}

}  // namespace
}  // namespace desktop
