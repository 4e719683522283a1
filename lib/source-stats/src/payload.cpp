/*
 * Packs each character's trimmed data into upload payloads whose summed character sizes stay
 * within a byte limit. build trims every file against the sync state and lets add_instance_paths
 * extend that data by index. It then tallies new sessions and segments and fills Payloads, each
 * started from the same BuildOptions, in file order. A payload is closed when the next character
 * would pass max_payload_bytes. Sizes come from json_size, which serializes into a byte counter
 * instead of a string.
 */
#include "source-stats/payload.h"

#include "source-stats/instance_paths.h"
#include "source-stats/trimming.h"

namespace sources::stats {
namespace {

// Counts the bytes of a JSON text without keeping it.
class CountingAdapter : public nlohmann::detail::output_adapter_protocol<char> {
  public:
    void write_character(char) override { ++size; }
    void write_characters(const char*, std::size_t length) override { size += length; }
    std::uint64_t size = 0;
};

nlohmann::json optional_text(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

}  // namespace

// Runs the library serializer into the counter in compact form, with no indent, non-ASCII left as
// is and invalid UTF-8 replaced rather than thrown. The result is the length of that compact text
// without the text ever being built.
std::uint64_t json_size(const nlohmann::json& value) {
    auto counter = std::make_shared<CountingAdapter>();
    nlohmann::detail::serializer<nlohmann::json> writer(counter, ' ',
                                                        nlohmann::json::error_handler_t::replace);
    writer.dump(value, false, false, 0);
    return counter->size;
}

Payload Payload::start(const BuildOptions& options) {
    Payload payload;
    payload.client = options.client;
    payload.timezone = options.timezone;
    payload.game_folder = options.game_folder;
    payload.install_id = options.install_id;
    return payload;
}

// installID is left out when absent, while timezone and gameFolder are always written, as null
// when absent.
nlohmann::json Payload::to_json() const {
    nlohmann::json out = nlohmann::json::object();
    out["payloadVersion"] = payload_version;
    out["client"] = sources::to_json(client);
    out["timezone"] = optional_text(timezone);
    out["gameFolder"] = optional_text(game_folder);
    if (install_id)
        out["installID"] = *install_id;
    out["characters"] = characters;
    return out;
}

Payloads build(const std::vector<CharacterFile>& files, const SyncState& state,
               const BuildOptions& options) {
    Payloads out;
    out.characters = files.size();
    Payload current = Payload::start(options);

    std::vector<nlohmann::json> data;
    data.reserve(files.size());
    for (const auto& file : files)
        data.push_back(trimmed(file, state));
    // Must run after trimming and before sizing: it works on data by index, matched to files, and
    // the sizes below must include what it adds.
    add_instance_paths(files, data, options);

    std::uint64_t running = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        FileCounts counts = summarize(files[i], state);
        out.new_sessions += counts.new_sessions;
        out.new_segments += counts.new_segments;

        std::uint64_t size = json_size(data[i]);
        // Compared without the sum, which could wrap.
        bool over = size > options.max_payload_bytes || running > options.max_payload_bytes - size;
        // A payload is closed only when it already holds a character, so no payload is empty and a
        // character over the limit still goes out alone. Example: with limit 100, running 70 and
        // size 40, 70 > 60, so a new payload starts.
        if (!current.characters.empty() && over) {
            out.payloads.push_back(std::move(current));
            current = Payload::start(options);
            running = 0;
        }
        current.characters.push_back(std::move(data[i]));
        running += size;
    }
    // With no files, no payload is produced.
    if (!current.characters.empty())
        out.payloads.push_back(std::move(current));
    return out;
}

}  // namespace sources::stats
