/*
 * Turns the preview into ordered JSON for the page: a preview holds file rows and source views,
 * each row holds character views, and a character view is the source's summary JSON with an
 * included flag. A missing error becomes null.
 */
#include "app/preview_records.h"

namespace app {
namespace {

template <class T>
nlohmann::ordered_json array_of(const std::vector<T>& items) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& item : items) {
        out.push_back(to_json(item));
    }
    return out;
}

}  // namespace

nlohmann::ordered_json to_json(const CharacterView& view) {
    auto out = sources::to_json(view.summary);
    // Added after the summary's own keys, so it replaces any summary key of the same name.
    out["included"] = view.included;
    return out;
}

nlohmann::ordered_json to_json(const FileRow& row) {
    nlohmann::ordered_json out;
    out["path"] = row.path;
    out["source"] = row.source;
    out["characters"] = array_of(row.characters);
    out["error"] = row.error ? nlohmann::ordered_json(*row.error) : nullptr;
    return out;
}

nlohmann::ordered_json to_json(const SourceView& view) {
    nlohmann::ordered_json out;
    out["id"] = view.id;
    out["title"] = view.title;
    return out;
}

nlohmann::ordered_json to_json(const Preview& preview) {
    nlohmann::ordered_json out;
    out["files"] = array_of(preview.files);
    out["sources"] = array_of(preview.sources);
    out["comparedWithSite"] = preview.compared_with_site;
    return out;
}

}  // namespace app
