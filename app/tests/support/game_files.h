#pragma once
// Real saved-variables files of the three sources, laid out as the game writes them below a
// game folder: <root>/<flavour>/WTF/Account/<account>/SavedVariables/ for an account's files
// and <account>/<realm>/<character>/SavedVariables/ for a character's.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app::test {

// A stats file of one character with sessions starting at the given times.
std::string stats_text(std::string_view guid, std::initializer_list<int> sessions);
// A guild file with characters of the given GUIDs and updated marks.
std::string guild_text(std::initializer_list<std::pair<std::string_view, int>> characters);
// A fishing file of the given data version with one character and catches of the given ids.
std::string fishing_text(std::string_view guid, std::initializer_list<int> catches, int schema = 5);
// An account's core file with its install identifier.
std::string core_text(std::string_view install_id);

class GameFiles {
  public:
    explicit GameFiles(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    std::string stats(std::string_view flavour, std::string_view account, std::string_view realm,
                      std::string_view character, std::string_view text) const;
    std::string guild(std::string_view flavour, std::string_view account,
                      std::string_view text) const;
    std::string fishing(std::string_view flavour, std::string_view account,
                        std::string_view text) const;
    std::string core(std::string_view flavour, std::string_view account,
                     std::string_view text) const;

  private:
    std::filesystem::path account_folder(std::string_view flavour, std::string_view account) const;
    std::string put(const std::filesystem::path& path, std::string_view text) const;

    std::filesystem::path root_;
};

}  // namespace app::test
