#pragma once
// The records the site answers with, and their strict readers.
//
// A reader takes a whole answer body and gives the record or a description of why it
// isn't one (for diagnostics; the client reports it as a network failure). Readers refuse
// a repeated field, a field of the wrong JSON type, a missing required field, and any
// text after the JSON value. `UploadStatus` keeps the keys it doesn't name in `extra`.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

// The answer to the token exchange.
struct SignedIn {
    std::string access_token;
    std::string battletag;
};

// The answer to the account request.
struct Me {
    std::string battletag;
};

// A character the site couldn't take, with its reason.
struct Conflict {
    std::string guid;
    std::string name;
    std::string reason;
    bool operator==(const Conflict&) const = default;
};

// The site's answer to an upload and to each status request.
struct UploadStatus {
    std::string id;
    std::string status;  // "pending" while the site works, "processed" when done
    std::string url;     // where to ask for the status again
    std::uint64_t characters_count = 0;
    std::map<std::string, std::uint64_t> rejections;
    std::vector<Conflict> conflicts;
    std::optional<std::string> error;
    std::map<std::string, nlohmann::json> extra;  // every other key, carried along unchanged
    bool operator==(const UploadStatus&) const = default;
};

// The site's error answer, read for any status outside 200-299.
struct Body {
    std::string message;
    std::map<std::string, std::vector<std::string>> errors;
};

std::expected<SignedIn, std::string> read_signed_in(std::string_view body);
std::expected<Me, std::string> read_me(std::string_view body);
std::expected<UploadStatus, std::string> read_upload_status(std::string_view body);
std::expected<Body, std::string> read_body(std::string_view body);

// Keys "id", "status", "url", "charactersCount", "rejections", "conflicts", "error"
// (null when absent), then the `extra` keys in byte order.
nlohmann::ordered_json to_json(const UploadStatus& status);
// The compact form of `to_json`.
std::string write_upload_status(const UploadStatus& status);

}  // namespace core
