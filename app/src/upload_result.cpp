/*
 * Turns an UploadResult into an ordered JSON object whose keys come out in the insertion order
 * below, converting each status through core::to_json.
 */
#include "app/upload_result.h"

namespace app {

nlohmann::ordered_json to_json(const UploadResult& result) {
    auto statuses = nlohmann::ordered_json::array();
    for (const auto& status : result.statuses) {
        statuses.push_back(core::to_json(status));
    }
    auto sent = nlohmann::ordered_json::object();
    for (const auto& [label, number] : result.sent) {
        // A label that appears twice overwrites the earlier number, so the last one wins.
        sent[label] = number;
    }
    nlohmann::ordered_json out;
    out["paths"] = result.paths;
    out["statuses"] = std::move(statuses);
    out["sentCharacters"] = result.sent_characters;
    out["sentSources"] = result.sent_sources;
    out["sent"] = std::move(sent);
    out["warnings"] = result.warnings;
    return out;
}

}  // namespace app
