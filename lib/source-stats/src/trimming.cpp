#include "source-stats/trimming.h"

#include <limits>

namespace sources::stats {
namespace {

struct Marks {
    std::optional<std::int64_t> session;
    std::optional<std::int64_t> segment;
};

Marks marks_of(const CharacterFile& file, const SyncState& state) {
    auto found = state.characters.find(file.guid);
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
    Marks marks = marks_of(file, state);
    copy.erase("buffed");
    copy["sessions"] = newer(file.data, "sessions", "startTime", marks.session);
    copy["segments"] = newer(file.data, "segments", "t1", marks.segment);
    return copy;
}

FileCounts summarize(const CharacterFile& file, const SyncState& state) {
    Marks marks = marks_of(file, state);
    return FileCounts{
        .sessions = items(file.data, "sessions").size(),
        .new_sessions = newer(file.data, "sessions", "startTime", marks.session).size(),
        .segments = items(file.data, "segments").size(),
        .new_segments = newer(file.data, "segments", "t1", marks.segment).size(),
    };
}

}  // namespace sources::stats
