#pragma once
// The answer of "preview": every found file with its characters and their counts, the
// registered sources, and whether the counts were compared with the site. Written to the
// page with the keys in the order below and absent values as null.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "source-api/source.h"

namespace app {

// A character of a file and whether the user includes it in uploads.
struct CharacterView {
    sources::CharacterSummary summary;
    bool included = true;
};

// One found file: its characters, or the reason it couldn't be read.
struct FileRow {
    std::string path;
    std::string source;
    std::vector<CharacterView> characters;
    std::optional<std::string> error;
};

struct SourceView {
    std::string id;
    std::string title;
};

struct Preview {
    std::vector<FileRow> files;
    std::vector<SourceView> sources;
    bool compared_with_site = true;
};

// The summary's keys ("guid", "name", "realm", "game", "knownToSite", "counts"), then
// "included".
nlohmann::ordered_json to_json(const CharacterView& view);
// "path", "source", "characters", "error".
nlohmann::ordered_json to_json(const FileRow& row);
// "id", "title".
nlohmann::ordered_json to_json(const SourceView& view);
// "files", "sources", "comparedWithSite".
nlohmann::ordered_json to_json(const Preview& preview);

}  // namespace app
