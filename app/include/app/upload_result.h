#pragma once
// What an upload sent: the files whose data went out, the site's last answer for each
// payload, how many characters and new records of each kind were sent, from which sources,
// and the files that couldn't be read. The answer of "upload" and the result of an
// automatic upload; a new result is empty with no characters.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "uploader-core/answers.h"

namespace app {

struct UploadResult {
    std::vector<std::string> paths;            // in sending order
    std::vector<core::UploadStatus> statuses;  // one per payload, in sending order
    std::uint64_t sent_characters = 0;
    std::vector<std::string> sent_sources;      // source titles, each once, in source order
    std::map<std::string, std::uint64_t> sent;  // new records per count label
    std::vector<std::string> warnings;          // one per file left out, in processing order
};

// Keys "paths", "statuses", "sentCharacters", "sentSources", "sent", "warnings".
nlohmann::ordered_json to_json(const UploadResult& result);

}  // namespace app
