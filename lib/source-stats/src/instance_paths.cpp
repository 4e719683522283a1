/*
 * Attaches to each character's logged sessions the path that character took, as read from combat
 * logs. add_instance_paths first scans every entry's sessions for ones with combatLog true and
 * integer startTime and endTime; it collects the GUIDs of characters that have any, and the
 * earliest start. It then reads only the log files changed since a minute before that start. For
 * each such session it copies the points inside its window, up to kMaxPathPoints, into
 * "instancePath". files and data are paired by index, so data[i] is read for every index of files.
 */
#include "source-stats/instance_paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "source-stats/combat_log.h"

namespace sources::stats {
namespace {

using Window = std::pair<std::int64_t, std::int64_t>;

// Only JSON integers count: a float such as 12.0, a string, or an unsigned value above INT64_MAX
// gives none. Unsigned is tested first because is_number_integer is also true for unsigned values.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    if (found->is_number_unsigned()) {
        auto u = found->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    return std::nullopt;
}

// Returns a pointer into `data`, so it stays valid only while `data` is unchanged. Non-objects and
// a non-array "sessions" give null.
const nlohmann::json* sessions_of(const nlohmann::json& data) {
    if (!data.is_object())
        return nullptr;
    auto found = data.find("sessions");
    return found != data.end() && found->is_array() ? &*found : nullptr;
}

// Whole Unix seconds of the file's last change; none when it can't be read or lies
// before 1970.
std::optional<std::int64_t> modified_seconds(const std::string& path) {
    // Only whole seconds are kept; a negative tv_sec is rejected like a failed stat.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0)
        return std::nullopt;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

// NaN or infinite coordinates become JSON null rather than a number.
nlohmann::json coordinate(double v) {
    return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr);
}

// lower_bound needs `points` sorted by time, which thin guarantees. The window includes both ends:
// {100, 200} takes times 100 through 200. Each entry is [time, instance, x, y].
nlohmann::json path_of(const std::vector<combat_log::Point>& points, const Window& window) {
    auto first = std::lower_bound(
        points.begin(), points.end(), window.first,
        [](const combat_log::Point& p, std::int64_t start) { return p.time < start; });
    nlohmann::json path = nlohmann::json::array();
    for (auto p = first; p != points.end() && p->time <= window.second; ++p) {
        if (path.size() == kMaxPathPoints)
            break;
        path.push_back(
            nlohmann::json::array({p->time, p->instance, coordinate(p->x), coordinate(p->y)}));
    }
    return path;
}

}  // namespace

// Both passes of add_instance_paths use this same test, so only sessions that fixed the earliest
// start and the wanted GUIDs get a path. A start after the end is not rejected; path_of then
// returns an empty array.
std::optional<Window> session_window(const nlohmann::json& session) {
    if (!session.is_object())
        return std::nullopt;
    auto logged = session.find("combatLog");
    if (logged == session.end() || !logged->is_boolean() || !logged->get<bool>()) {
        return std::nullopt;
    }
    auto start = integer_member(session, "startTime");
    auto end = integer_member(session, "endTime");
    if (!start || !end)
        return std::nullopt;
    return Window{*start, *end};
}

void add_instance_paths(const std::vector<CharacterFile>& files, std::vector<nlohmann::json>& data,
                        const BuildOptions& options) {
    std::optional<std::int64_t> earliest;
    std::vector<std::string> wanted;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const nlohmann::json* sessions = sessions_of(data[i]);
        if (sessions == nullptr)
            continue;
        bool has_window = false;
        for (const auto& session : *sessions) {
            if (auto window = session_window(session)) {
                has_window = true;
                earliest = earliest ? std::min(*earliest, window->first) : window->first;
            }
        }
        if (has_window)
            wanted.push_back(files[i].guid);
    }
    if (!earliest || options.combat_logs == nullptr)
        return;

    // The guard keeps the subtraction from overflowing near INT64_MIN. With earliest 1000, since
    // is 940, so a log last changed at 939 is skipped. A file whose time can't be read is still
    // read.
    std::int64_t since = *earliest < std::numeric_limits<std::int64_t>::min() + 60
                             ? std::numeric_limits<std::int64_t>::min()
                             : *earliest - 60;
    std::vector<std::string> logs;
    for (const auto& path : *options.combat_logs) {
        auto modified = modified_seconds(path);
        if (!modified || *modified >= since)
            logs.push_back(path);
    }
    if (logs.empty())
        return;

    // wanted may repeat a GUID; LineReader sorts and removes duplicates. Every wanted GUID has an
    // entry in the result, possibly empty.
    combat_log::Points points = combat_log::read(logs, wanted);
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto found = points.find(files[i].guid);
        if (found == points.end())
            continue;
        // The sessions are looked up again through a mutable iterator, because sessions_of only
        // gives const access.
        auto sessions = data[i].is_object() ? data[i].find("sessions") : data[i].end();
        if (sessions == data[i].end() || !sessions->is_array())
            continue;
        for (auto& session : *sessions) {
            auto window = session_window(session);
            if (!window)
                continue;
            nlohmann::json path = path_of(found->second, *window);
            // An empty path writes nothing, so a session keeps any "instancePath" it already had.
            if (!path.empty())
                session["instancePath"] = std::move(path);
        }
    }
}

}  // namespace sources::stats
