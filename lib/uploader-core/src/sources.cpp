/*
 * Builds the fixed list of sources as newly owned objects in the order stats, guild, fishing, and
 * finds one of them by its id.
 */
#include "uploader-core/sources.h"

#include "source-fishing/fishing.h"
#include "source-guild/guild.h"
#include "source-stats/stats.h"

namespace sources {

SourceList all() {
    SourceList list;
    list.push_back(std::make_unique<stats::Stats>());
    list.push_back(std::make_unique<guild::Guild>());
    list.push_back(std::make_unique<fishing::Fishing>());
    return list;
}

// A linear scan that returns the first match. The pointer is owned by list and stays valid only
// while list does; nullptr when no id matches.
const Source* find(const SourceList& list, std::string_view id) {
    for (const auto& source : list) {
        if (source->id() == id) {
            return source.get();
        }
    }
    return nullptr;
}

}  // namespace sources
