/*
 * Lists the combat log files of the game folder that holds a given path: it walks up to the
 * nearest ancestor named WTF, takes that folder's parent and reads its Logs directory, ordering
 * the matches newest first by modification time.
 */
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "path_names.h"
#include "savedvars/utf8.h"
#include "uploader-core/discover.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// Needs valid UTF-8, the 12-byte prefix in exact case and a ".txt" ending in any case.
bool is_combat_log_name(std::string_view name) {
    if (!savedvars::utf8::is_valid(name) || name.size() < 12 || !name.starts_with("WoWCombatLog"))
        return false;
    return equals_ignoring_ascii_case(name.substr(name.size() - 4), ".txt");
}

// Newest first; a log without a time after every log with one.
struct Newer {
    // A strict weak order: a log with a time comes before one without, two logs without a time are
    // equivalent, and otherwise later seconds, then later nanoseconds, come first.
    bool operator()(const std::optional<timespec>& a, const std::optional<timespec>& b) const {
        if (!a || !b)
            return a.has_value() && !b.has_value();
        if (a->tv_sec != b->tv_sec)
            return a->tv_sec > b->tv_sec;
        return a->tv_nsec > b->tv_nsec;
    }
};

}  // namespace

std::vector<std::string> combat_logs(const std::string& path) {
    std::optional<std::string_view> wtf;
    // Starts at path itself, so a path that is the WTF folder counts; the first match going up is
    // the deepest one.
    for (std::optional<std::string_view> at = path; at; at = parent_path(*at)) {
        auto name = last_name(*at);
        if (name && equals_ignoring_ascii_case(*name, "WTF")) {
            wtf = at;
            break;
        }
    }
    if (!wtf)
        return {};
    auto game_dir = parent_path(*wtf);
    if (!game_dir)
        return {};

    // Logs with equal times keep the order of the listing: a multimap keeps insertion order.
    std::multimap<std::optional<timespec>, std::string, Newer> logs;
    std::error_code ec;
    // An error opening or advancing the listing ends the loop and keeps the logs already seen; a
    // missing Logs folder gives an empty list.
    fs::directory_iterator it(fs::path(*game_dir) / "Logs", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!is_combat_log_name(it->path().filename().native()))
            continue;
        std::string log = it->path().string();
        std::optional<timespec> modified;
        struct stat st;
        // A log whose stat fails is still kept, with no time, and sorts after every timed log.
        if (::stat(log.c_str(), &st) == 0)
            modified = st.st_mtim;
        logs.emplace(modified, std::move(log));
    }
    std::vector<std::string> out;
    out.reserve(logs.size());
    for (auto& [modified, log] : logs)
        out.push_back(std::move(log));
    return out;
}

}  // namespace core
