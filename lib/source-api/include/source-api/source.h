#pragma once
// The seam between the addon data sources and the rest of the uploader.
//
// A source reads one addon's saved-variables file: `summarize` shows its characters with
// their counts of new records, `build` turns documents into upload payloads. Sources hold
// no state; failures are a message written for the user and shown unchanged.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"

namespace sources {

// Where a source's file lies.
enum class Scope { PerCharacter, PerAccount };

// One kind of record counted for one character.
struct Count {
    std::string label;
    std::uint64_t total = 0;
    std::uint64_t new_ = 0;  // "new" in JSON

    bool operator==(const Count&) const = default;
};

// One character of a file, as the preview shows it.
struct CharacterSummary {
    std::string guid;
    std::string name;
    std::string realm;
    std::string game;
    bool known_to_site = false;
    std::vector<Count> counts;

    // Known to the site and nothing new to send.
    bool up_to_date() const;
    bool operator==(const CharacterSummary&) const = default;
};

// The uploader's identity, carried by every payload under "client".
struct ClientInfo {
    std::string app = "orvane-uploader";
    std::string app_version = "0.1.0";
};

inline constexpr std::uint64_t kMaxPayloadBytes = 8 * 1024 * 1024;

// What `build` receives besides the documents and the sync state. The excluded set and
// the combat-log list are borrowed for the duration of the call.
struct BuildOptions {
    ClientInfo client;
    std::optional<std::string> timezone;
    std::optional<std::string> game_folder;
    std::optional<std::string> install_id;
    const std::set<std::string>* excluded = nullptr;  // nullptr excludes nobody
    const std::vector<std::string>* combat_logs = nullptr;
    std::uint64_t max_payload_bytes = kMaxPayloadBytes;

    bool is_excluded(const std::string& guid) const;
};

// The result of a build: the upload bodies, the characters in them, and the new
// records sent, by label.
struct Built {
    std::vector<nlohmann::json> payloads;
    std::uint64_t characters = 0;
    std::map<std::string, std::uint64_t> counts;
};

class Source {
public:
    virtual ~Source() = default;

    virtual std::string_view id() const = 0;
    virtual std::string_view title() const = 0;
    virtual std::string_view file_name() const = 0;
    virtual Scope scope() const = 0;
    virtual std::string_view sync_state_path() const = 0;
    virtual std::string_view upload_path() const = 0;

    // `sync_state` is the site's answer for this source; null means nothing is known.
    virtual std::expected<std::vector<CharacterSummary>, std::string> summarize(
        const savedvars::Document& document, const nlohmann::json& sync_state) const = 0;

    // Documents are read in order; the first that fails ends the build with its message.
    virtual std::expected<Built, std::string> build(
        const std::vector<const savedvars::Document*>& documents,
        const nlohmann::json& sync_state, const BuildOptions& options) const = 0;
};

// The JSON forms written to the page and into payloads (keys in field order).
nlohmann::ordered_json to_json(const Count& count);
nlohmann::ordered_json to_json(const CharacterSummary& summary);
nlohmann::json to_json(const ClientInfo& client);

}  // namespace sources
