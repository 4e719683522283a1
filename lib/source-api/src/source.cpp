/*
 * Implements the source seam's helpers: the up-to-date test of a summary, the exclusion check, and
 * the JSON forms of counts, summaries and client info.
 */
#include "source-api/source.h"

#include <algorithm>

namespace sources {

// A character the site doesn't know is never up to date; a known one with an empty counts list is.
bool CharacterSummary::up_to_date() const {
    return known_to_site &&
           std::all_of(counts.begin(), counts.end(), [](const Count& c) { return c.new_ == 0; });
}

bool BuildOptions::is_excluded(const std::string& guid) const {
    // A null set excludes nobody.
    return excluded != nullptr && excluded->contains(guid);
}

// ordered_json keeps insertion order, so the output reads label, total, new, with new_ written as
// "new".
nlohmann::ordered_json to_json(const Count& count) {
    nlohmann::ordered_json out;
    out["label"] = count.label;
    out["total"] = count.total;
    out["new"] = count.new_;
    return out;
}

nlohmann::ordered_json to_json(const CharacterSummary& summary) {
    nlohmann::ordered_json out;
    out["guid"] = summary.guid;
    out["name"] = summary.name;
    out["realm"] = summary.realm;
    out["game"] = summary.game;
    out["knownToSite"] = summary.known_to_site;
    auto counts = nlohmann::ordered_json::array();
    for (const auto& c : summary.counts) counts.push_back(to_json(c));
    out["counts"] = std::move(counts);
    return out;
}

// Plain json orders object keys by name, not by insertion.
nlohmann::json to_json(const ClientInfo& client) {
    return nlohmann::json{{"app", client.app}, {"appVersion", client.app_version}};
}

}  // namespace sources
