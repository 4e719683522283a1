#pragma once
// Starting the application when the user logs in: an XDG autostart entry,
// "<user config folder>/autostart/<identifier>.desktop", whose Exec line runs the given
// executable by absolute path with the given arguments, quoted as desktop entries require.
// The item is enabled when the entry exists and isn't marked hidden.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop {

class LoginItem {
  public:
    LoginItem(std::string identifier, std::string name, std::filesystem::path executable,
              std::vector<std::string> arguments);

    std::expected<bool, std::string> enabled() const;
    // Writes the entry (replacing one that is there) or removes it; removing a missing
    // entry succeeds.
    std::expected<void, std::string> set_enabled(bool enabled) const;

    // The entry's path for the current environment.
    std::expected<std::filesystem::path, std::string> entry_path() const;
    // The entry's text.
    std::string entry_text() const;

  private:
    std::string identifier_;
    std::string name_;
    std::filesystem::path executable_;
    std::vector<std::string> arguments_;
};

// One argument of an Exec line: quoted, with the characters the format reserves escaped.
std::string exec_argument(std::string_view argument);

// The running program's own absolute path.
std::filesystem::path own_executable();

}  // namespace desktop
