/*
 * Links a Client and a Source for one sync. sync_state fetches what the site already holds, and
 * build_upload turns parsed documents into payloads using options filled here. upload_and_wait
 * then sends each payload and polls its status. Every failure becomes a SyncError: client errors
 * as the Api kind and a source's own error text as Message.
 */
#include "uploader-core/sync.h"

namespace core {
namespace {

SyncError api(const ApiError& error) {
    SyncError failure;
    failure.kind.emplace<SyncError::Api>(error);
    return failure;
}

}  // namespace

std::expected<nlohmann::json, SyncError> sync_state(const Client& client,
                                                    const sources::Source& source) {
    auto state = client.sync_state(source.sync_state_path());
    if (!state) {
        return std::unexpected(api(state.error()));
    }
    return std::move(*state);
}

std::expected<sources::Built, SyncError> build_upload(
    const sources::Source& source, const std::vector<const savedvars::Document*>& documents,
    const nlohmann::json& sync_state, std::optional<std::string> game_folder,
    std::optional<std::string> install_id, const std::set<std::string>& excluded,
    const std::vector<std::string>& combat_logs) {
    sources::BuildOptions options;
    options.client = sources::ClientInfo{};
    options.timezone = system_time_zone();
    options.game_folder = std::move(game_folder);
    options.install_id = std::move(install_id);
    // options keeps only pointers to excluded and combat_logs, so both must stay alive until
    // source.build returns.
    options.excluded = &excluded;
    options.combat_logs = &combat_logs;
    options.max_payload_bytes = sources::kMaxPayloadBytes;
    auto built = source.build(documents, sync_state, options);
    if (!built) {
        return std::unexpected(SyncError{SyncError::Message{std::move(built.error())}});
    }
    return std::move(*built);
}

std::expected<std::vector<UploadStatus>, SyncError> upload_and_wait(
    const Client& client, const sources::Source& source,
    const std::vector<nlohmann::json>& payloads, const Waits& waits) {
    std::vector<UploadStatus> statuses;
    for (const nlohmann::json& payload : payloads) {
        // Payloads are sent one at a time. The first failure ends the loop, and the statuses of
        // payloads already sent are dropped with it.
        auto current = client.upload(source.upload_path(), payload);
        if (!current) {
            return std::unexpected(api(current.error()));
        }
        // Polls while the status stays "pending", at most status_requests times, with a poll wait
        // before each request. With 3 requests, a payload still pending after the third is kept as
        // pending rather than turned into an error.
        for (int request = 0; request < waits.status_requests && current->status == "pending";
             ++request) {
            waits.sleep(waits.poll);
            auto next = client.upload_status(current->url);
            if (!next) {
                return std::unexpected(api(next.error()));
            }
            current = std::move(next);
        }
        statuses.push_back(std::move(*current));
    }
    return statuses;
}

}  // namespace core
