/*
 * Reads the site's sync state from JSON into SyncState: a map from character GUID to the last
 * session start, last segment end and last segment id the site holds. Each struct may come as an
 * object with named fields or as an array giving them by position. Null in an optional place means
 * absent. Reading stops at the first fault, whose message names the offending value through
 * describe. sync_state then wraps that message in one asking for an uploader update.
 */
#include "source-stats/sync_state.h"

#include <cstdint>
#include <limits>

namespace sources::stats {
namespace {

using Json = nlohmann::json;

// Every reader returns either its value or the error text that ends the whole read.
template <class T>
using Read = std::expected<T, std::string>;

// How a JSON value is named in the reader's errors.
std::string describe(const Json& value) {
    // Strings are dumped with quotes and invalid UTF-8 replaced, so naming a bad string can't
    // throw; 5 becomes integer `5` and 2.5 becomes floating point `2.5`.
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

// For true and "i64" this gives invalid type: boolean `true`, expected i64.
std::unexpected<std::string> invalid_type(const Json& value, std::string_view expected) {
    return std::unexpected("invalid type: " + describe(value) + ", expected " +
                           std::string(expected));
}

// A mark: an integer within the 64-bit signed range, or null.
Read<std::optional<std::int64_t>> mark(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    // is_number_integer is also true for unsigned values, so those are excluded here and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    // An unsigned value above the signed maximum, such as 9223372036854775808, is an invalid
    // value, while a float, even a whole one, falls through to an invalid type.
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return std::unexpected("invalid value: integer `" + value.dump() + "`, expected i64");
    }
    return invalid_type(value, "i64");
}

Read<std::optional<std::string>> text(const Json& value) {
    if (value.is_null())
        return std::nullopt;
    if (value.is_string())
        return value.get<std::string>();
    return invalid_type(value, "a string");
}

// Fields missing from the object, past the end of a shorter array or set to null stay empty;
// unknown object keys are ignored.
Read<CharacterSync> character_sync(const Json& value) {
    // Fields in order; an array gives them by position.
    constexpr const char* kFields[] = {"lastSessionStart", "lastSegmentEnd", "lastSegmentId"};
    auto field = [&](std::size_t i) -> const Json* {
        if (value.is_array())
            return i < value.size() ? &value[i] : nullptr;
        auto found = value.find(kFields[i]);
        return found == value.end() ? nullptr : &*found;
    };
    // Length is checked before any field, so [1, 2, "a", 4] fails here even though its first three
    // would read.
    if (value.is_array() && value.size() > 3) {
        return std::unexpected("invalid length " + std::to_string(value.size()) +
                               ", expected struct CharacterSync with 3 elements");
    }
    if (!value.is_array() && !value.is_object())
        return invalid_type(value, "struct CharacterSync");

    CharacterSync out;
    if (const Json* v = field(0)) {
        auto m = mark(*v);
        if (!m)
            return std::unexpected(m.error());
        out.last_session_start = *m;
    }
    if (const Json* v = field(1)) {
        auto m = mark(*v);
        if (!m)
            return std::unexpected(m.error());
        out.last_segment_end = *m;
    }
    if (const Json* v = field(2)) {
        auto t = text(*v);
        if (!t)
            return std::unexpected(t.error());
        out.last_segment_id = std::move(*t);
    }
    return out;
}

// Each value is read as a CharacterSync in the map's iteration order, and the first bad one ends
// the read with its error.
Read<SyncState> characters(const Json& value) {
    if (!value.is_object())
        return invalid_type(value, "a map");
    SyncState state;
    for (const auto& [guid, entry] : value.items()) {
        auto sync = character_sync(entry);
        if (!sync)
            return std::unexpected(sync.error());
        state.characters.emplace(guid, std::move(*sync));
    }
    return state;
}

// The array form must hold exactly the characters map; the object form needs a characters key and
// ignores any other.
Read<SyncState> read_state(const Json& value) {
    if (value.is_array()) {
        if (value.size() != 1) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct SyncState with 1 element");
        }
        return characters(value[0]);
    }
    if (!value.is_object())
        return invalid_type(value, "struct SyncState");
    auto found = value.find("characters");
    if (found == value.end())
        return std::unexpected(std::string("missing field `characters`"));
    return characters(*found);
}

}  // namespace

std::expected<SyncState, std::string> sync_state(const nlohmann::json& value) {
    // A null state yields no characters, so no mark applies and every session and segment counts
    // as new.
    if (value.is_null())
        return SyncState{};
    auto state = read_state(value);
    if (!state) {
        return std::unexpected("The site's sync state couldn't be read (" + state.error() +
                               "). Update the uploader.");
    }
    return state;
}

}  // namespace sources::stats
