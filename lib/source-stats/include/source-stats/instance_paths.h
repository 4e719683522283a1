#pragma once
// Movement points from the combat logs, attached to the sessions recorded with combat
// logging on as their "instancePath".
//
// Only new sessions count. Logs last modified more than a minute before the earliest
// such session are not read (a log whose time can't be read is). A session gets the
// points of its character inside its window, at most 20000, and keeps what it had when
// there are none.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "source-api/source.h"
#include "source-stats/character_file.h"

namespace sources::stats {

inline constexpr std::size_t kMaxPathPoints = 20000;

// (start, end) of a session object whose "combatLog" is true and whose "startTime" and
// "endTime" are 64-bit integers.
std::optional<std::pair<std::int64_t, std::int64_t>> session_window(const nlohmann::json& session);

// `data` holds the trimmed data of `files`, in the same order.
void add_instance_paths(const std::vector<CharacterFile>& files, std::vector<nlohmann::json>& data,
                        const BuildOptions& options);

}  // namespace sources::stats
