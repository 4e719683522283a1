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

// The default installation folder.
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
