/*
 * Finds the user's configuration folder: XDG_CONFIG_HOME, otherwise HOME/.config, with the
 * application's folder placed beneath it.
 */
#include "desktop/config_folder.h"

#include <cstdlib>

namespace desktop {
namespace {

std::filesystem::path absolute_from_environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset or relative value reads as empty, so the caller falls through to the next source;
    // XDG_CONFIG_HOME=conf, for one, is ignored.
    std::filesystem::path path = value != nullptr ? value : "";
    return path.is_absolute() ? path : std::filesystem::path();
}

}  // namespace

std::expected<std::filesystem::path, std::string> user_config_folder() {
    if (auto config = absolute_from_environment("XDG_CONFIG_HOME"); !config.empty()) {
        return config;
    }
    if (auto home = absolute_from_environment("HOME"); !home.empty()) {
        return home / ".config";
    }
    return std::unexpected(std::string(
        "the configuration folder can't be found: neither XDG_CONFIG_HOME nor HOME is set"));
}

std::expected<std::filesystem::path, std::string> config_folder(std::string_view identifier) {
    auto base = user_config_folder();
    if (!base) {
        return base;
    }
    // Only builds the path; nothing on disk is created or checked.
    return *base / identifier;
}

}  // namespace desktop
