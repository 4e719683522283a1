#include "source-stats/trimming.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace sources::stats {
namespace {

struct Marks {
    std::optional<std::int64_t> session;
    std::optional<std::int64_t> segment;
};

Marks marks_of(const std::string& guid, const SyncState& state) {
    auto found = state.characters.find(guid);
    if (found == state.characters.end())
        return {};
    return {found->second.last_session_start, found->second.last_segment_end};
}

// Whether the item's `field` is an integer at or below `mark`. Only integers made from
// integers count: a whole float is not one.
bool held_by_site(const nlohmann::json& item, std::string_view field, std::int64_t mark) {
    if (!item.is_object())
        return false;
    auto found = item.find(field);
    if (found == item.end())
        return false;
    if (found->is_number_unsigned()) {
        auto u = found->get<std::uint64_t>();
        return u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
               static_cast<std::int64_t>(u) <= mark;
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>() <= mark;
    return false;
}

// The values that member `key` of the global table has in its JSON form: a non-empty
// sequence's in order; for any other table one per key text, the last entry of colliding
// texts (an Int key and a Str key, say, both "1"); nothing for a value that isn't a table.
std::vector<const savedvars::Value*> listed(const savedvars::Table& table, std::string_view key) {
    const savedvars::Value* member = table.get_str(key);
    const savedvars::Table* list = member == nullptr ? nullptr : member->as_table();
    if (list == nullptr)
        return {};
    if (!list->empty()) {
        if (auto sequence = list->as_sequence())
            return std::move(*sequence);
    }
    // Keys of one kind other than Float never share a text: their values stand as they are.
    const auto entries = list->iter();
    const bool one_kind = std::all_of(entries.begin(), entries.end(), [&](const auto& entry) {
        return entry.first.kind() == entries.front().first.kind() &&
               entry.first.kind() != savedvars::Key::Kind::Float;
    });
    std::vector<const savedvars::Value*> out;
    out.reserve(entries.size());
    if (one_kind) {
        for (const auto& entry : entries)
            out.push_back(&entry.second);
        return out;
    }
    std::map<std::string, const savedvars::Value*> by_text;
    for (const auto& [entry_key, value] : entries)
        by_text[entry_key.to_key_string()] = &value;
    for (const auto& [text, value] : by_text)
        out.push_back(value);
    return out;
}

// `held_by_site` for a saved-variables value. A table with the Str key `field` is never a
// sequence, so its JSON form is an object; only an Int makes a JSON integer.
bool value_held_by_site(const savedvars::Value& item, std::string_view field, std::int64_t mark) {
    const savedvars::Table* table = item.as_table();
    const savedvars::Value* value = table == nullptr ? nullptr : table->get_str(field);
    const std::int64_t* number = value == nullptr ? nullptr : value->as_int();
    return number != nullptr && *number <= mark;
}

std::uint64_t count_newer(const std::vector<const savedvars::Value*>& values,
                          std::string_view field, std::optional<std::int64_t> mark) {
    if (!mark)
        return values.size();
    return static_cast<std::uint64_t>(std::count_if(
        values.begin(), values.end(),
        [&](const savedvars::Value* value) { return !value_held_by_site(*value, field, *mark); }));
}

}  // namespace

std::vector<nlohmann::json> items(const nlohmann::json& value, std::string_view key) {
    if (!value.is_object())
        return {};
    auto member = value.find(key);
    if (member == value.end())
        return {};
    if (member->is_array())
        return member->get<std::vector<nlohmann::json>>();
    std::vector<nlohmann::json> out;
    if (member->is_object()) {
        out.reserve(member->size());
        for (const auto& item : *member)
            out.push_back(item);  // std::map: byte order of keys
    }
    return out;
}

std::vector<nlohmann::json> newer(const nlohmann::json& value, std::string_view key,
                                  std::string_view field, std::optional<std::int64_t> mark) {
    std::vector<nlohmann::json> all = items(value, key);
    if (!mark)
        return all;
    std::vector<nlohmann::json> out;
    for (auto& item : all) {
        if (!held_by_site(item, field, *mark))
            out.push_back(std::move(item));
    }
    return out;
}

nlohmann::json trimmed(const CharacterFile& file, const SyncState& state) {
    nlohmann::json copy = file.data;
    if (!copy.is_object())
        return copy;
    Marks marks = marks_of(file.guid, state);
    copy.erase("buffed");
    copy["sessions"] = newer(file.data, "sessions", "startTime", marks.session);
    copy["segments"] = newer(file.data, "segments", "t1", marks.segment);
    return copy;
}

FileCounts summarize(const CharacterFile& file, const SyncState& state) {
    Marks marks = marks_of(file.guid, state);
    return FileCounts{
        .sessions = items(file.data, "sessions").size(),
        .new_sessions = newer(file.data, "sessions", "startTime", marks.session).size(),
        .segments = items(file.data, "segments").size(),
        .new_segments = newer(file.data, "segments", "t1", marks.segment).size(),
    };
}

FileCounts summarize(const CheckedFile& file, const SyncState& state) {
    Marks marks = marks_of(file.file.guid, state);
    const auto sessions = listed(*file.table, "sessions");
    const auto segments = listed(*file.table, "segments");
    return FileCounts{
        .sessions = sessions.size(),
        .new_sessions = count_newer(sessions, "startTime", marks.session),
        .segments = segments.size(),
        .new_segments = count_newer(segments, "t1", marks.segment),
    };
}

}  // namespace sources::stats
