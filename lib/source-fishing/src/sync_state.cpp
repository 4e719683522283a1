/*
 * Reads the site's fishing sync state from JSON into a map from character GUID to last catch ID.
 * read_state walks "characters" and then each record through single_field and read_int, stopping
 * at the first bad value. Every error names its path, built by at and join, and sync_state wraps
 * it in a message telling the user to update the uploader.
 */
#include "source-fishing/sync_state.h"

#include <limits>

#include "source-api/json_kind.h"

namespace sources::fishing {
namespace {

using Json = nlohmann::json;

std::string at(const std::string& text, const std::string& where) {
    // An empty path leaves the message as it is; otherwise the path follows "at".
    return where.empty() ? text : text + " at " + where;
}

std::string join(const std::string& where, const std::string& key) {
    // join("characters", "Player-1-0A") gives "characters.Player-1-0A".
    return where.empty() ? key : where + "." + key;
}

// A record of one field, written as {"name": value} or as [value]; other keys are ignored.
std::expected<const Json*, std::string> single_field(const Json& value, const std::string& field,
                                                     const std::string& record,
                                                     const std::string& where) {
    if (value.is_object()) {
        auto found = value.find(field);
        if (found == value.end())
            return std::unexpected(at("missing field `" + field + "`", where));
        return &*found;
    }
    if (value.is_array()) {
        // An array must hold exactly one element: [7] gives 7, while [] or [7, 8] fails with its
        // length.
        if (value.size() != 1) {
            return std::unexpected(at("invalid length " + std::to_string(value.size()) +
                                          ", expected " + record + " with 1 element",
                                      where));
        }
        return &value[0];
    }
    return std::unexpected(at("invalid type: " + json_kind(value) + ", expected " + record, where));
}

std::expected<std::int64_t, std::string> read_int(const Json& value, const std::string& where) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        // Unsigned values above the signed 64-bit maximum, such as 18446744073709551615, are
        // rejected rather than wrapped.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(at("invalid value: integer `" + std::to_string(number) +
                                          "`, expected a 64-bit signed integer",
                                      where));
        }
        return static_cast<std::int64_t>(number);
    }
    // Negative integers pass, but a float such as 3.0 is not an integer here and fails as the
    // wrong type.
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    return std::unexpected(
        at("invalid type: " + json_kind(value) + ", expected a 64-bit signed integer", where));
}

std::expected<SyncState, std::string> read_state(const Json& value) {
    auto characters = single_field(value, "characters", "struct SyncState", "");
    if (!characters)
        return std::unexpected(characters.error());
    // The characters value must be an object; an array here fails even though records may be
    // arrays.
    if (!(*characters)->is_object()) {
        return std::unexpected(
            at("invalid type: " + json_kind(**characters) + ", expected a map", "characters"));
    }
    SyncState state;
    for (const auto& [guid, record] : (*characters)->items()) {
        auto where = join("characters", guid);
        auto last = single_field(record, "lastCatchID", "struct CharacterSync", where);
        if (!last)
            return std::unexpected(last.error());
        auto number = read_int(**last, join(where, "lastCatchID"));
        if (!number)
            return std::unexpected(number.error());
        // JSON object keys are distinct, so each GUID gets one record.
        state.characters[guid] = CharacterSync{*number};
    }
    return state;
}

}  // namespace

std::int64_t SyncState::last_catch_id(const std::string& guid) const {
    auto found = characters.find(guid);
    return found == characters.end() ? 0 : found->second.last_catch_id;
}

std::expected<SyncState, std::string> sync_state(const nlohmann::json& value) {
    // Null gives an empty state, in which no character is known and every last catch ID is 0.
    if (value.is_null())
        return SyncState{};
    auto state = read_state(value);
    if (!state) {
        return std::unexpected("The site's sync state couldn't be read (" + state.error() +
                               "). Update the uploader.");
    }
    return state;
}

}  // namespace sources::fishing
