/*
 * Parses the site's JSON sync state into a SyncState and decides whether the site already holds a
 * character. read_state stops at the first problem and names its JSON path. sync_state turns any
 * such problem into one sentence for the user, while JSON null passes as an empty state.
 */
#include "source-guild/sync_state.h"

#include <limits>

#include "source-api/json_kind.h"

namespace sources::guild {
namespace {

std::string wrong_type(const std::string& where, const nlohmann::json& value,
                       const std::string& expected) {
    auto text = "invalid type: " + json_kind(value) + ", expected " + expected;
    // Problems at the top level have no path, e.g. "invalid type: array, expected an object".
    return where.empty() ? text : text + " at " + where;
}

std::expected<std::optional<std::int64_t>, std::string> read_updated(const nlohmann::json& entry,
                                                                     const std::string& guid) {
    auto found = entry.find("updated");
    // A missing and a null mark both become no mark; such a character is known to the site but
    // never held.
    if (found == entry.end() || found->is_null())
        return std::nullopt;
    auto where = "characters." + guid + ".updated";
    // nlohmann stores non-negative integers as unsigned, so values above INT64_MAX, e.g.
    // 9223372036854775808, must be refused here and not wrapped to a negative number.
    if (found->is_number_unsigned()) {
        auto number = found->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected("invalid value: integer " + std::to_string(number) +
                                   ", expected a 64-bit signed integer at " + where);
        }
        return static_cast<std::int64_t>(number);
    }
    // Negative integers arrive here; floating-point values such as 5.0 are not integers and fall
    // through to the error.
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::unexpected(wrong_type(where, *found, "an integer"));
}

std::expected<SyncState, std::string> read_state(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(wrong_type("", value, "an object"));
    auto characters = value.find("characters");
    if (characters == value.end())
        return std::unexpected(std::string("missing field `characters`"));
    if (!characters->is_object()) {
        return std::unexpected(wrong_type("characters", *characters, "an object"));
    }
    SyncState state;
    // Keys other than characters and updated are ignored, both at the top level and inside each
    // entry.
    for (const auto& [guid, entry] : characters->items()) {
        if (!entry.is_object()) {
            return std::unexpected(wrong_type("characters." + guid, entry, "an object"));
        }
        auto updated = read_updated(entry, guid);
        if (!updated)
            return std::unexpected(updated.error());
        state.characters[guid] = CharacterSync{*updated};
    }
    return state;
}

}  // namespace

bool SyncState::holds(const std::string& guid, std::int64_t updated) const {
    auto found = characters.find(guid);
    // A missing mark never holds, and equal marks do: a site mark of 200 holds a file mark of 200
    // but not 201.
    return found != characters.end() && found->second.updated && *found->second.updated >= updated;
}

std::expected<SyncState, std::string> sync_state(const nlohmann::json& value) {
    if (value.is_null())
        return SyncState{};
    auto state = read_state(value);
    if (!state) {
        return std::unexpected("The site's guild sync state couldn't be read (" + state.error() +
                               "). Update the uploader.");
    }
    return state;
}

}  // namespace sources::guild
