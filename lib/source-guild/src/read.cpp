/*
 * Checks the guild global table and turns each usable entry of its characters table into a
 * CharacterEntry. `read` fails only through checked_global; after that it skips any entry whose
 * key is not text, whose value is not a table, or whose character table fails valid_character. The
 * mark is computed for every entry, but the payload JSON is built only for `WithData`. The result
 * is sorted by GUID, so its order doesn't depend on the table's iteration order.
 */
#include "source-guild/read.h"

#include <algorithm>
#include <optional>

#include "source-guild/character_json.h"
#include "source-guild/fields.h"

namespace sources::guild {
namespace {

std::expected<const savedvars::Table*, std::string> checked_global(
    const savedvars::Document& document) {
    const auto* global = document.get(kGlobalName);
    const auto* table = global == nullptr ? nullptr : global->as_table();
    if (table == nullptr) {
        return std::unexpected("this file has no " + std::string(kGlobalName) +
                               "; is it the account's Orvane Guild SavedVariables file?");
    }
    // A schema that is missing or not an integer both report as missing.
    auto schema = int_field(*table, "schema");
    if (!schema)
        return std::unexpected(std::string(kGlobalName) + ".schema is missing");
    // A newer file asks for a newer uploader, and an older one asks the user to run the current
    // addon; only an equal version passes.
    if (*schema > kSchema) {
        return std::unexpected("this file uses data version " + std::to_string(*schema) +
                               ", which is newer than this uploader; update the uploader");
    }
    if (*schema < kSchema) {
        return std::unexpected("this file uses data version " + std::to_string(*schema) +
                               "; log in to the game with the current Orvane Guild addon once "
                               "to update it");
    }
    return table;
}

// The character table when the entry has everything a character needs.
const savedvars::Table* valid_character(const std::string& key, const savedvars::Table& entry) {
    const auto* character = table_field(entry, "character");
    if (character == nullptr)
        return nullptr;
    for (const char* required :
         {"firstName", "realm", "game", "guid", "class", "race", "faction"}) {
        if (!string_field(*character, required))
            return nullptr;
    }
    // The dereference is covered by the loop above, which proved guid is a text. The key must also
    // equal the character's own guid.
    if (*string_field(*character, "guid") != key || !is_player_guid(key))
        return nullptr;
    return character;
}

nlohmann::json data_of(const savedvars::Table& entry, const savedvars::Table& character,
                       std::int64_t updated) {
    auto data = nlohmann::json::object();
    data["character"] = info_json(character);
    // This is the combined mark from make_entry, while info_json separately copies the character
    // table's own "updated", if any.
    data["updated"] = updated;
    data["professions"] = professions(table_field(entry, "professions"));
    data["recipes"] = recipes(table_field(entry, "recipes"));
    const auto* guild = table_field(entry, "guild");
    data["guild"] = guild == nullptr ? nlohmann::json(nullptr) : guild_json(*guild);
    // The key is added only when some category survived, so a character without categories has no
    // "categories" key at all.
    if (auto cats = categories(entry); !cats.empty())
        data["categories"] = std::move(cats);
    return data;
}

CharacterEntry make_entry(const std::string& guid, const savedvars::Table& entry,
                          const savedvars::Table& character, Parts parts) {
    // For example, updated = 150 alone gives 150, guildUpdated = 200 alone gives 200, and an entry
    // with neither gives 0.
    auto updated = std::max(int_field(entry, "updated").value_or(0),
                            int_field(entry, "guildUpdated").value_or(0));
    auto name = string_field(character, "fullName");
    return CharacterEntry{
        .guid = guid,
        .name = name ? *name : *string_field(character, "firstName"),
        .realm = *string_field(character, "realm"),
        .game = *string_field(character, "game"),
        .data = parts == Parts::WithData ? data_of(entry, character, updated) : nullptr,
        .updated = updated,
    };
}

}  // namespace

std::expected<std::vector<CharacterEntry>, std::string> read(const savedvars::Document& document,
                                                             Parts parts) {
    auto global = checked_global(document);
    if (!global)
        return std::unexpected(global.error());

    std::vector<CharacterEntry> out;
    const auto* characters = table_field(**global, "characters");
    // A file without a characters table reads as no characters rather than an error.
    if (characters == nullptr)
        return out;
    for (const auto& [key, value] : characters->iter()) {
        const auto guid = key.as_str();
        const auto* entry = value.as_table();
        if (!guid || entry == nullptr)
            continue;
        const std::string guid_text(*guid);
        if (const auto* character = valid_character(guid_text, *entry)) {
            out.push_back(make_entry(guid_text, *entry, *character, parts));
        }
    }
    // std::string compares bytes as unsigned, so "Player-1-01" comes before "Player-1-0A" because
    // '1' (0x31) is less than 'A' (0x41).
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.guid < b.guid; });
    return out;
}

}  // namespace sources::guild
