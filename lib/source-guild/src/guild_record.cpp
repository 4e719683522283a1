/*
 * Builds the JSON record of a character's guild: four text fields, a rank index and an edit flag,
 * each written as null or false when missing or of the wrong type. A roster with its time and
 * member list goes out only as a list of hex SHA-256 digests of the prefixed member names, never
 * as the names themselves. libsodium is initialised lazily, once, by the first hash.
 */
#include <sodium.h>

#include <array>

#include "source-guild/character_json.h"
#include "source-guild/fields.h"

namespace sources::guild {
namespace {

constexpr std::string_view kRosterPrefix = "orvane-guild-roster:";

// The SHA-256 functions don't need the library's random source, but the library asks
// for one initialisation before any use; a failure there changes nothing for hashing.
void init_sodium_once() {
    // A function-local static runs sodium_init exactly once, and C++ makes that first run thread
    // safe.
    [[maybe_unused]] static const int initialised = sodium_init();
}

nlohmann::json text_or_null(const savedvars::Table& table, std::string_view key) {
    auto text = string_field(table, key);
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json roster_json(const savedvars::Table& guild) {
    const auto* roster = table_field(guild, "roster");
    if (roster == nullptr)
        return nullptr;
    const auto* members = table_field(*roster, "members");
    // The roster is null unless members is a sequence and t is an integer; the tests show that {
    // [2] = "A" } as members gives null.
    auto sequence = members == nullptr ? std::nullopt : members->as_sequence();
    auto t = int_field(*roster, "t");
    if (!sequence || !t)
        return nullptr;
    auto hashes = nlohmann::json::array();
    // Members that are not text are skipped, but an empty text is still hashed.
    for (const auto* member : *sequence) {
        if (const auto text = member->as_str())
            hashes.push_back(roster_hash(*text));
    }
    return {{"t", *t}, {"hash", std::move(hashes)}};
}

}  // namespace

nlohmann::json guild_json(const savedvars::Table& guild) {
    auto out = nlohmann::json::object();
    for (const char* key : {"name", "realm", "rank", "code"})
        out[key] = text_or_null(guild, key);
    auto rank_index = int_field(guild, "rankIndex");
    out["rankIndex"] = rank_index ? nlohmann::json(*rank_index) : nlohmann::json(nullptr);
    const auto* can_edit = guild.get_str("canEditInfo");
    // Only a real boolean true sets the flag; canEditInfo = 1 gives false.
    out["canEditInfo"] =
        can_edit != nullptr && can_edit->as_bool() != nullptr && *can_edit->as_bool();
    out["roster"] = roster_json(guild);
    return out;
}

std::string roster_hash(std::string_view member) {
    init_sodium_once();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(kRosterPrefix.data()),
                              kRosterPrefix.size());
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(member.data()),
                              member.size());
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    // Room for 64 hex digits plus the terminator sodium_bin2hex writes; the returned string leaves
    // the terminator out.
    std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
    return std::string(hex.data(), crypto_hash_sha256_BYTES * 2);
}

}  // namespace sources::guild
