#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "path_names.h"
#include "uploader-core/discover.h"
#include "utf8.h"

namespace core {

namespace fs = std::filesystem;

namespace {

bool is_combat_log_name(std::string_view name) {
    if (!is_utf8(name) || name.size() < 12 || !name.starts_with("WoWCombatLog"))
        return false;
    return equals_ignoring_ascii_case(name.substr(name.size() - 4), ".txt");
}

struct Log {
    std::string path;
    std::optional<struct timespec> modified;
};

bool newer(const Log& a, const Log& b) {
    if (!a.modified || !b.modified)
        return a.modified.has_value() && !b.modified.has_value();
    if (a.modified->tv_sec != b.modified->tv_sec)
        return a.modified->tv_sec > b.modified->tv_sec;
    return a.modified->tv_nsec > b.modified->tv_nsec;
}

}  // namespace

std::vector<std::string> combat_logs(const std::string& path) {
    std::optional<std::string_view> wtf;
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

    std::vector<Log> logs;
    std::error_code ec;
    fs::directory_iterator it(fs::path(*game_dir) / "Logs", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (!is_combat_log_name(it->path().filename().native()))
            continue;
        Log log{it->path().string(), std::nullopt};
        struct stat st;
        if (::stat(log.path.c_str(), &st) == 0)
            log.modified = st.st_mtim;
        logs.push_back(std::move(log));
    }
    std::ranges::stable_sort(logs, newer);
    std::vector<std::string> out;
    for (auto& log : logs)
        out.push_back(std::move(log.path));
    return out;
}

}  // namespace core
