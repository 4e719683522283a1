#pragma once
// The application's per-user configuration folder: $XDG_CONFIG_HOME (or ~/.config when it
// is unset, empty or not absolute) joined with the application's identifier. Nothing is
// created on disk.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop {

// The per-user configuration folder itself, without the identifier.
std::expected<std::filesystem::path, std::string> user_config_folder();

std::expected<std::filesystem::path, std::string> config_folder(std::string_view identifier);

}  // namespace desktop
