/*
 * Builds the preview the page shows before an upload: each found file's characters, summarized
 * against the site's sync state, with whether each is included. It takes copies of the client,
 * settings and files, fetches the sync state once per source present among the files, then reads
 * files on a few threads, each writing its own slot so the rows keep file order. If the sync state
 * of a source can't be fetched, its files are summarized against empty JSON and compared_with_site
 * is cleared.
 */
#include "app/preview.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/page_json.h"
#include "uploader-core/sync.h"

namespace app {
namespace {

// Files are read this many at a time; the rows keep the order of the files.
constexpr unsigned kMaxReaders = 4;

FileRow row_of(const sources::Source& source, const core::FoundFile& file,
               const nlohmann::json& sync, const core::Settings& settings,
               const core::Waits& waits) {
    // A file that can't be summarized still gets a row, holding the error text and no characters.
    FileRow row{file.path, file.source, {}, std::nullopt};
    auto summaries = core::summarize_file(source, file.path, sync, waits);
    if (!summaries) {
        row.error = summaries.error().display();
        return row;
    }
    for (auto& summary : *summaries) {
        // A character is included unless its source and guid key is in the excluded set.
        const bool excluded =
            settings.excluded_characters.contains(core::character_key(file.source, summary.guid));
        row.characters.push_back(CharacterView{std::move(summary), !excluded});
    }
    return row;
}

// Runs `make(i)` for every index below `count` on a few threads.
template <class Make>
void for_each_index(std::size_t count, Make make) {
    // Example: 10 files with 8 hardware threads use min(10, clamp(8, 1, 4)) = 4 threads and 2
    // files use 2; a hardware count of 0 is clamped to 1.
    const auto threads = std::min<std::size_t>(
        count, std::clamp(std::thread::hardware_concurrency(), 1u, kMaxReaders));
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic counter hands out each index once, so no two threads read the same file.
        for (std::size_t i = next++; i < count; i = next++) {
            make(i);
        }
    };
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads there are read the rest
        }
    }
    // The calling thread works too; the helpers join when their vector is destroyed, before this
    // returns.
    work();
}

}  // namespace

std::expected<Preview, std::string> preview(const AppState& state) {
    const core::Client client = state.client();
    const core::Settings settings = state.settings();
    const std::vector<core::FoundFile> files = state.files();
    Preview answer;

    std::set<std::string> ids;
    for (const auto& file : files) {
        ids.insert(file.source);
    }
    std::map<std::string, nlohmann::json> syncs;
    for (const auto& id : ids) {
        const sources::Source* source = sources::find(state.sources, id);
        // An unknown source fails the whole preview before any file is read, which also keeps the
        // find in the row loop from returning null.
        if (source == nullptr) {
            return std::unexpected("This uploader doesn't know the `" + id + "` data.");
        }
        auto sync = core::sync_state(client, *source);
        if (sync) {
            syncs.emplace(id, std::move(*sync));
        } else {
            // An unreachable site doesn't fail the preview; the flag tells the page the rows
            // weren't compared.
            answer.compared_with_site = false;
        }
    }

    answer.files.resize(files.size());
    for_each_index(files.size(), [&](std::size_t i) {
        const auto& file = files[i];
        const auto sync = syncs.find(file.source);
        // Each call writes only row i, so the shared vector needs no lock.
        answer.files[i] = row_of(*sources::find(state.sources, file.source), file,
                                 sync == syncs.end() ? nlohmann::json() : sync->second, settings,
                                 state.timings.waits);
    });

    // Every known source is listed, including ones with no files.
    for (const auto& source : state.sources) {
        answer.sources.push_back(
            SourceView{std::string(source->id()), std::string(source->title())});
    }
    return answer;
}

desktop::CommandResult preview_command(AppState& state, const nlohmann::json&) {
    auto answer = preview(state);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return page_json(to_json(*answer));
}

}  // namespace app
