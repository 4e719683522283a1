#pragma once
// Finding the game's saved-variables files and combat logs.
//
// Discovery only lists folders and reads file metadata; it never opens a file, keeps no
// state and never fails: whatever can't be listed or read is left out. The layout below a
// game flavour folder ("_retail_", "_classic_era_", ...) is
//   WTF/Account/<account>/SavedVariables/<per-account file>, and Orvane.lua (the core file)
//   WTF/Account/<account>/<realm>/<character>/SavedVariables/<per-character file>
//   Logs/WoWCombatLog*.txt
// Names match the way the file system matches them, except where noted below.

#include <span>
#include <string>
#include <vector>

#include "uploader-core/found_file.h"
#include "uploader-core/sources.h"

namespace core {

// Where the game is installed through Wine on this machine: the "World of Warcraft" folders
// under "drive_c/Program Files (x86)" and then "drive_c/Program Files" of each Wine prefix
// below, in this order:
//   $WINEPREFIX, ~/.wine,
//   ~/Games/<name> (Lutris),
//   ~/.var/app/com.usebottles.bottles/data/bottles/bottles/<name>, then
//   ~/.local/share/bottles/bottles/<name> (Bottles),
//   ~/.steam/steam/steamapps/compatdata/<appid>/pfx, then
//   ~/.local/share/Steam/steamapps/compatdata/<appid>/pfx (Steam's Proton), then
//   ~/.var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/compatdata/<appid>/pfx,
//   then ~/.var/app/com.valvesoftware.Steam/data/Steam/steamapps/compatdata/<appid>/pfx
//   (Steam's Proton, Flatpak).
// A <name> level is one listing, taken in the order of the names' bytes; nothing else is
// listed. Only existing folders are answered, each once however many ways lead to it. The
// home folder is $HOME, or the user's entry in the password database when that is unset.
struct WowPlaces {
    std::string home;         // none when empty
    std::string wine_prefix;  // none when empty
};
std::vector<std::string> default_wow_roots(const WowPlaces& places);
std::vector<std::string> default_wow_roots();

// Every file of the given sources under the roots. A root may be a folder holding game
// flavour folders, a game flavour folder itself, or its "WTF" folder (in any case of
// letters). Sorted by path (see path_order.h), each path once: the first found stays.
std::vector<FoundFile> find_files(std::span<const std::string> roots,
                                  const sources::SourceList& sources);

// The combat logs of the game flavour folder that holds `path`, newest first; logs whose
// time can't be read come last, in the order of the listing.
std::vector<std::string> combat_logs(const std::string& path);

}  // namespace core
