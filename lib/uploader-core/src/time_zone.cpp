#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "uploader-core/sync.h"

namespace core {
namespace {

namespace fs = std::filesystem;

// The zone name after ".../zoneinfo/" in a path to a zone file.
std::optional<std::string> zone_in_path(const std::string& path) {
    constexpr std::string_view kMarker = "zoneinfo/";
    const auto at = path.rfind(kMarker);
    if (at == std::string::npos || at + kMarker.size() == path.size()) {
        return std::nullopt;
    }
    std::string name = path.substr(at + kMarker.size());
    // The "posix/" and "right/" trees hold the same zones under another prefix.
    for (std::string_view tree : {"posix/", "right/"}) {
        if (name.starts_with(tree)) {
            name.erase(0, tree.size());
        }
    }
    return name;
}

bool plausible(const std::string& name) {
    return !name.empty() && name.front() != '/' && name.find("..") == std::string::npos &&
           name.find_first_of(" \t,") == std::string::npos;
}

// TZ may also hold a rule such as "UTC0"; only a name with a zone file counts.
bool is_installed_zone(const std::string& name) {
    std::error_code error;
    return plausible(name) && fs::is_regular_file(fs::path("/usr/share/zoneinfo") / name, error);
}

}  // namespace

std::optional<std::string> system_time_zone() {
    if (const char* tz = std::getenv("TZ"); tz != nullptr && *tz != '\0') {
        std::string name = tz[0] == ':' ? tz + 1 : tz;
        if (auto in_path = zone_in_path(name)) {
            name = *in_path;
        }
        if (is_installed_zone(name)) {
            return name;
        }
    }
    std::error_code error;
    const fs::path target = fs::read_symlink("/etc/localtime", error);
    if (!error) {
        if (auto name = zone_in_path(target.string()); name && plausible(*name)) {
            return name;
        }
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line) && plausible(line)) {
        return line;
    }
    return std::nullopt;
}

}  // namespace core
