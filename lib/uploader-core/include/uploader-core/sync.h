#pragma once
// The steps an upload or a preview is made of: fetch a source's sync state, read a
// saved-variables file while the game may still be writing it, summarize it, take the
// install identifier from an account's core file, build a source's payloads, and send
// them, following each until the site has processed it.
//
// The steps keep no state and take no lock. They block the calling thread at their pauses
// and requests, so run them off the main thread. `Waits` carries the pauses; tests shorten
// or record them. A `SyncError` leaves this library only as its display text.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "savedvars/document.h"
#include "source-api/source.h"
#include "uploader-core/answers.h"
#include "uploader-core/api.h"
#include "uploader-core/api_error.h"

namespace core {

struct SyncError {
    struct Read {
        std::string reason;
    };
    struct Parse {
        std::string text;  // the parser's error text
    };
    struct Message {
        std::string text;  // a source's message, shown as it stands
    };
    struct Api {
        ApiError error;
    };

    std::variant<Read, Parse, Message, Api> kind;

    std::string display() const;
};

inline constexpr int kReadAttempts = 4;
inline constexpr std::uint64_t kMaxDocumentBytes = 268'435'456;  // 256 MiB; this size is read
inline constexpr std::string_view kTooLarge = "the file is too large to be a SavedVariables file";
inline constexpr std::string_view kNotAFile = "Not a regular file";

struct Waits {
    std::chrono::milliseconds read_retry{750};  // before each further read attempt
    std::chrono::milliseconds poll{2000};       // before each status request
    int status_requests = 30;                   // at most, per payload
    std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
        std::this_thread::sleep_for(d);
    };
};

// The source's sync state, whatever its shape.
std::expected<nlohmann::json, SyncError> sync_state(const Client& client,
                                                    const sources::Source& source);

// Reads and parses a file, up to `kReadAttempts` times while it doesn't parse or changes
// while it is read (its identity, size or change time differ before and after). A file that
// can't be opened, or is over `max_bytes` (checked before and while reading), fails at once.
std::expected<savedvars::Document, SyncError> read_document(
    const std::string& path, const Waits& waits = {}, std::uint64_t max_bytes = kMaxDocumentBytes);

std::expected<std::vector<sources::CharacterSummary>, SyncError> summarize_file(
    const sources::Source& source, const std::string& path, const nlohmann::json& sync_state,
    const Waits& waits = {});

// "OrvaneCoreDB.installID" of an account's core file when it is 32 lower-case hexadecimal
// characters; none otherwise (a missing file is not read at all).
std::optional<std::string> install_id(const std::string& core_file, const Waits& waits = {});

// Builds with this uploader's identity, the system's time-zone name and the 8 MiB limit.
std::expected<sources::Built, SyncError> build_upload(
    const sources::Source& source, const std::vector<const savedvars::Document*>& documents,
    const nlohmann::json& sync_state, std::optional<std::string> game_folder,
    std::optional<std::string> install_id, const std::set<std::string>& excluded,
    const std::vector<std::string>& combat_logs);

// Sends each payload in turn and polls while its status is "pending"; one status per
// payload. The first failure ends the call; later payloads are not sent.
std::expected<std::vector<UploadStatus>, SyncError> upload_and_wait(
    const Client& client, const sources::Source& source,
    const std::vector<nlohmann::json>& payloads, const Waits& waits = {});

// The system's IANA time-zone name, asked anew each time; none when it can't be told.
std::optional<std::string> system_time_zone();

}  // namespace core
