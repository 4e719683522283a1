/*
 * Tests parse_minisign_public_key, which takes a whole public key file (comment line, then key
 * line) as base64 text. One test has the minisign tool make a fresh key pair and checks that the
 * parsed identifier and key rebuild the file's key line exactly. The other checks which variants
 * are accepted and the exact error message for each malformed input.
 */
#include "desktop/minisign_key.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace desktop {
namespace {

std::string base64(std::string_view bytes) {
    // Uses the standard alphabet with padding, matching what the parser and the minisign key line
    // expect.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A throwaway key pair made by the minisign tool itself.
TEST(MinisignKey, ReadsAKeyFileMadeByMinisign) {
    // libsodium is initialised before any of its calls; a negative result means it failed.
    ASSERT_EQ(sodium_init() < 0, false);
    auto folder = std::filesystem::temp_directory_path() /
                  ("minisign-key-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Asks minisign for a key pair written to these two quoted paths without a password prompt;
    // its output is discarded.
    std::string command = "minisign -G -W -p '" + (folder / "k.pub").string() + "' -s '" +
                          (folder / "k.key").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "minisign must be installed";
    std::string file = read(folder / "k.pub");
    // The folder is removed right after reading, before any assertion below can return early and
    // leave it behind.
    std::filesystem::remove_all(folder);

    auto key = parse_minisign_public_key(base64(file));
    ASSERT_TRUE(key) << key.error();
    // The comment names the identifier that the key line carries.
    EXPECT_EQ(key->comment, "minisign public key " + key->key_id_text());
    // Skips the comment line; pop_back drops the key line's trailing newline, which the minisign
    // file is expected to end with.
    std::string key_line = file.substr(file.find('\n') + 1);
    key_line.pop_back();
    // The key line is "Ed", then the 8-byte identifier, then the 32-byte key, all in base64, so
    // rebuilding it checks both parsed fields.
    std::string rebuilt = "Ed";
    rebuilt.append(key->key_id.begin(), key->key_id.end());
    rebuilt.append(key->key.begin(), key->key.end());
    EXPECT_EQ(base64(rebuilt), key_line);
}

TEST(MinisignKey, RefusesWhatIsNotAKeyFile) {
    const std::string key_line = "RWQbnJ0BxwMyeYaL5f//w+q+NPYeC22j66ysLBHwMw3kunuIBbwdiJK7";
    const std::string comment = "untrusted comment: minisign public key 793203C7019D9C1B\n";
    // A trailing newline after the key line is optional.
    EXPECT_TRUE(parse_minisign_public_key(base64(comment + key_line + "\n")));
    EXPECT_TRUE(parse_minisign_public_key(base64(comment + key_line)));
    // An identifier whose first hexadecimal digit is zero prints with fewer than 16 digits.
    std::string short_id =
        base64("Ed" + std::string("\x26\x94\x20\x74\xe3\x86\x9e\x06", 8) + std::string(32, 'k'));
    auto key = parse_minisign_public_key(base64(comment + short_id));
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key_id_text(), "69E86E374209426");

    struct Case {
        std::string text;
        std::string message;
    };
    // In order: the text isn't base64, or has an extra "=" after valid padding; the comment line
    // alone is missing; the first line lacks the expected comment prefix; the key line is cut
    // short or holds characters outside base64; a third line follows.
    const Case cases[] = {
        {"not base64!", "The update key isn't base64 text."},
        {base64(comment + key_line) + "=", "The update key isn't base64 text."},
        {base64(key_line), "The update key file has no key line."},
        {base64("comment: x\n" + key_line), "The update key file doesn't start with a comment."},
        {base64(comment + key_line.substr(0, 40)), "The update key line isn't a minisign key."},
        {base64(comment + "!!" + key_line), "The update key line isn't a minisign key."},
        {base64(comment + key_line + "\nmore\n"), "The update key file has more than two lines."},
        // "Eu" instead of "Ed": another signature algorithm.
        {base64(comment + "RXUb" + key_line.substr(4)),
         "The update key isn't an Ed25519 minisign key."},
    };
    for (const Case& c : cases) {
        auto key = parse_minisign_public_key(c.text);
        // ASSERT stops at the first malformed input that parses, since calling error() on it would
        // be meaningless.
        ASSERT_FALSE(key) << c.text;
        EXPECT_EQ(key.error(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace desktop
