/*
 * Uploads the chosen files to the server and records when they were sent. run_upload resolves the
 * paths against the known files, marks them as uploading so two uploads of one file can't overlap,
 * and calls upload_files. upload_files splits the files by source and fetches each source's sync
 * state. It reads and summarizes every file, keeping those that have characters neither excluded
 * nor up to date, groups them by game folder and core file, and sends each group as one build. The
 * files' last upload times are saved only when every returned status is processed, and the tray
 * tooltip is refreshed whatever the outcome.
 */
#include "app/upload.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "app/app_state.h"
#include "app/file_label.h"
#include "app/page_json.h"
#include "app/tray.h"
#include "uploader-core/discover.h"
#include "uploader-core/path_order.h"
#include "uploader-core/sync.h"

namespace app {
namespace {

// One file of a group: what is sent of it and which characters.
struct Entry {
    std::string path;
    savedvars::Document document;
    // Only the characters of this file that are neither excluded nor up to date.
    std::vector<std::string> guids;
};

// Files of one game folder and account, which are built and sent together.
struct GroupKey {
    std::string game_folder;
    std::string core_file;
};

// Orders by game folder in byte order, then by core file using compare_paths, so groups are sent
// in a fixed order.
struct GroupLess {
    bool operator()(const GroupKey& a, const GroupKey& b) const {
        if (a.game_folder != b.game_folder) {
            return a.game_folder < b.game_folder;
        }
        return core::compare_paths(a.core_file, b.core_file) < 0;
    }
};

using Groups = std::map<GroupKey, std::vector<Entry>, GroupLess>;

// What the upload gathers across sources besides the result itself.
struct Tally {
    UploadResult result;
    // Characters collected across groups by guid, so a character that appears in several files
    // counts once.
    std::set<std::string> sent_guids;
    // The largest character count of any single build, used as a floor for sent_characters.
    std::uint64_t largest = 0;
};

std::uint64_t unix_now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// The files of each source, sources in byte order of their ids, files in the given order;
// a file given again is left out.
std::map<std::string, std::vector<const core::FoundFile*>> by_source(
    const std::vector<core::FoundFile>& files) {
    std::map<std::string, std::vector<const core::FoundFile*>> out;
    std::set<std::string, core::PathLess> seen;
    for (const auto& file : files) {
        // Duplicates are judged by PathLess, so two spellings it treats as equal count once.
        if (seen.insert(file.path).second) {
            // Pointers into files, valid only as long as that vector lives.
            out[file.source].push_back(&file);
        }
    }
    return out;
}

struct Summarized {
    savedvars::Document document;
    std::vector<sources::CharacterSummary> summaries;
};

std::expected<Summarized, core::SyncError> read_and_summarize(const sources::Source& source,
                                                              const std::string& path,
                                                              const nlohmann::json& sync,
                                                              const core::Waits& waits) {
    auto document = core::read_document(path, waits);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    auto summaries = source.summarize(*document, sync);
    if (!summaries) {
        // The summarize error text is wrapped as a SyncError message, so both kinds of failure
        // share one type.
        return std::unexpected(core::SyncError{core::SyncError::Message{summaries.error()}});
    }
    return Summarized{std::move(*document), std::move(*summaries)};
}

// Reads and summarizes the source's files, warning about those that can't be read and
// grouping those that hold something to send.
Groups gather(const sources::Source& source, const std::vector<const core::FoundFile*>& files,
              const nlohmann::json& sync, const std::set<std::string>& excluded,
              const core::Waits& waits, UploadResult& result) {
    Groups groups;
    for (const core::FoundFile* file : files) {
        auto summarized = read_and_summarize(source, file->path, sync, waits);
        // An unreadable file becomes a warning, not a failure, and the other files still go.
        if (!summarized) {
            result.warnings.push_back(describe(source, *file) + ": " +
                                      summarized.error().display());
            continue;
        }
        std::vector<std::string> guids;
        for (const auto& summary : summarized->summaries) {
            if (!excluded.contains(summary.guid) && !summary.up_to_date()) {
                guids.push_back(summary.guid);
            }
        }
        // A file with nothing new joins no group.
        if (guids.empty()) {
            continue;
        }
        // Files that share a game folder and core file go into one group, in the order given.
        groups[GroupKey{file->game_folder, file->core_file}].push_back(
            Entry{file->path, std::move(summarized->document), std::move(guids)});
    }
    return groups;
}

// Builds and sends one group and adds what went out to the tally.
std::expected<void, std::string> send_group(const core::Client& client,
                                            const sources::Source& source, const GroupKey& key,
                                            const std::vector<Entry>& entries,
                                            const nlohmann::json& sync,
                                            const std::set<std::string>& excluded,
                                            const core::Waits& waits, Tally& tally) {
    const auto install = core::install_id(key.core_file, waits);
    // entries is never empty, because a group exists only once a file has been pushed into it;
    // combat logs are taken from the first file's path only.
    const auto logs = core::combat_logs(entries.front().path);
    std::vector<const savedvars::Document*> documents;
    for (const auto& entry : entries) {
        documents.push_back(&entry.document);
    }
    auto built =
        core::build_upload(source, documents, sync, key.game_folder, install, excluded, logs);
    if (!built) {
        return std::unexpected(built.error().display());
    }
    auto statuses = core::upload_and_wait(client, source, built->payloads, waits);
    if (!statuses) {
        return std::unexpected(statuses.error().display());
    }
    UploadResult& result = tally.result;
    result.statuses.insert(result.statuses.end(), statuses->begin(), statuses->end());
    tally.largest = std::max(tally.largest, built->characters);
    // A build with no characters adds no guids and no source title, but its counts and paths are
    // still recorded below.
    if (built->characters != 0) {
        for (const auto& entry : entries) {
            tally.sent_guids.insert(entry.guids.begin(), entry.guids.end());
        }
        const std::string title(source.title());
        // Each source title is listed once.
        if (std::ranges::find(result.sent_sources, title) == result.sent_sources.end()) {
            result.sent_sources.push_back(title);
        }
    }
    for (const auto& [label, number] : built->counts) {
        result.sent[label] += number;
    }
    for (const auto& entry : entries) {
        // Every file of a sent group is recorded, and run_upload stamps these paths with the
        // upload time.
        result.paths.push_back(entry.path);
    }
    return {};
}

bool all_processed(const UploadResult& result) {
    return std::ranges::all_of(result.statuses, [](const core::UploadStatus& status) {
        // Every status must be "processed"; an empty list also passes, because all_of holds when
        // there are no elements.
        return status.status == "processed";
    });
}

}  // namespace

std::expected<std::vector<core::FoundFile>, std::string> known_files(
    const AppState& state, const std::vector<std::string>& paths) {
    const auto found = state.files();
    std::vector<core::FoundFile> files;
    for (const auto& path : paths) {
        // Matched with compare_paths, not by plain string equality.
        auto match = std::ranges::find_if(found, [&](const core::FoundFile& file) {
            return core::compare_paths(file.path, path) == 0;
        });
        if (match == found.end()) {
            // A single path that is no longer found fails the whole request.
            return std::unexpected(std::string(kFileGone));
        }
        files.push_back(*match);
    }
    return files;
}

std::expected<UploadResult, std::string> upload_files(AppState& state,
                                                      const std::vector<core::FoundFile>& files) {
    const core::Client client = state.client();
    const core::Settings settings = state.settings();
    const core::Waits& waits = state.timings.waits;
    Tally tally;
    for (const auto& [id, source_files] : by_source(files)) {
        const sources::Source* source = sources::find(state.sources, id);
        if (source == nullptr) {
            // An unknown source id stops the whole upload, including the groups of later sources.
            return std::unexpected("This uploader doesn't know the `" + id + "` data.");
        }
        // Fetched once per source and shared by summarizing and building.
        auto sync = core::sync_state(client, *source);
        if (!sync) {
            return std::unexpected(sync.error().display());
        }
        const auto excluded = settings.excluded_for(id);
        const Groups groups = gather(*source, source_files, *sync, excluded, waits, tally.result);
        for (const auto& [key, entries] : groups) {
            if (auto sent =
                    send_group(client, *source, key, entries, *sync, excluded, waits, tally);
                !sent) {
                // The first group that fails ends the upload; groups already sent stay sent but
                // get no upload time, because the result is dropped.
                return std::unexpected(std::move(sent.error()));
            }
        }
    }
    // For example, guids {a, b} across the groups and one build reporting 5 characters give 5; the
    // larger of the two figures is used.
    tally.result.sent_characters = std::max<std::uint64_t>(tally.sent_guids.size(), tally.largest);
    return std::move(tally.result);
}

std::expected<UploadResult, std::string> run_upload(AppState& state,
                                                    const std::vector<std::string>& paths) {
    auto outcome = [&]() -> std::expected<UploadResult, std::string> {
        auto files = known_files(state, paths);
        if (!files) {
            return std::unexpected(std::move(files.error()));
        }
        {
            auto uploading = state.uploading.lock();
            // Checked and marked under one lock, so two uploads running at the same time can't
            // both claim a file.
            if (std::ranges::any_of(*files, [&](const core::FoundFile& file) {
                    return uploading->contains(file.path);
                })) {
                return std::unexpected(std::string(kAlreadyUploading));
            }
            for (const auto& file : *files) {
                uploading->insert(file.path);
            }
        }
        // Runs without the lock held, so other commands can read the uploading set meanwhile.
        auto result = upload_files(state, *files);
        {
            // Cleared whether the upload worked or not.
            auto uploading = state.uploading.lock();
            for (const auto& file : *files) {
                uploading->erase(file.path);
            }
        }
        // A failed upload, or one not fully processed, is returned as it is and no times are
        // saved.
        if (!result || !all_processed(*result)) {
            return result;
        }
        // All files of this upload get the same time stamp.
        const std::uint64_t now = unix_now();
        auto saved = state.update_settings([&](core::Settings& settings) {
            for (const auto& path : result->paths) {
                settings.last_uploaded[path] = now;
            }
        });
        if (!saved) {
            return std::unexpected(std::move(saved.error()));
        }
        return result;
    }();
    // Runs on success and on every failure, so the tooltip follows the saved times.
    show_last_upload(state);
    return outcome;
}

desktop::CommandResult upload_command(AppState& state, const nlohmann::json& args) {
    // Expects a "paths" array of strings; at() and get() throw if it is missing or of another
    // type.
    auto result = run_upload(state, args.at("paths").get<std::vector<std::string>>());
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return page_json(to_json(*result));
}

}  // namespace app
