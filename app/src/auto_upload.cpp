/*
 * Drives automatic uploads: a folder watcher reports changed game files, they are queued, and a
 * periodic tick uploads them once the queue says they are due. restart_watcher rebuilds the
 * watcher from a fresh scan whenever the settings change; on_files_changed keeps only watched
 * paths and adds them to the queue; run_auto_upload_tick takes due paths that aren't already
 * uploading, drops any no longer found, runs the shared upload and sends the outcome to the page.
 * Old watchers are told to stop without waiting, and their end futures stay in the slot so
 * stop_watcher_and_wait can wait for them later.
 */
#include "app/auto_upload.h"

#include <chrono>
#include <filesystem>
#include <set>

#include "app/app_state.h"
#include "app/upload.h"
#include "uploader-core/path_order.h"

namespace app {
namespace {

using PathSet = std::set<std::string, core::PathLess>;

// Whole seconds from `now` until `due`, rounded down; 0 once it has passed.
std::uint64_t seconds_until(core::AutoQueue::Instant due, core::AutoQueue::Instant now) {
    // A due time 2.9 s ahead counts as 2; the early return keeps a negative difference from being
    // cast to a huge unsigned count.
    if (due <= now)
        return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(due - now).count());
}

// The folders holding the watched files, each once, in path order.
PathSet folders_of(const WatchedFiles& paths) {
    PathSet folders;
    for (const auto& path : paths) {
        const auto parent = std::filesystem::path(path).parent_path();
        // A bare file name has no parent folder, so no folder is watched for it.
        if (!parent.empty())
            folders.insert(parent.string());
    }
    return folders;
}

// The taken paths that are still among the discovered files, in their order.
std::vector<std::string> still_found(const std::vector<std::string>& taken,
                                     const std::vector<core::FoundFile>& found) {
    // Membership uses PathLess, so two spellings it orders as equal count as the same file.
    PathSet discovered;
    for (const auto& file : found)
        discovered.insert(file.path);
    std::vector<std::string> kept;
    for (const auto& path : taken)
        if (discovered.contains(path))
            kept.push_back(path);
    return kept;
}

// Tells the running watcher's thread to end, without waiting: it may be handling a batch
// right now, and may even be waiting for a lock the caller holds.
void stop(WatcherSlot& slot) {
    // Futures of earlier watchers that have already ended are dropped, so the list doesn't grow
    // with every restart.
    std::erase_if(slot.stopping, [](const std::shared_future<void>& ended) {
        return ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    if (!slot.running)
        return;
    // The old watcher's end future is kept so stop_watcher_and_wait can still wait for it.
    slot.stopping.push_back(slot.running->watcher->ended());
    slot.running.reset();
}

}  // namespace

nlohmann::ordered_json to_json(const AutoUploadEvent& event) {
    nlohmann::ordered_json json;
    json["paths"] = event.paths;
    json["result"] = event.result ? to_json(*event.result) : nlohmann::ordered_json(nullptr);
    json["error"] = event.error ? nlohmann::ordered_json(*event.error) : nullptr;
    return json;
}

void restart_watcher(AppState& state) {
    // The slot stays locked for the whole restart, so two restarts can't each create a watcher.
    auto slot = state.watcher.lock();
    stop(*slot);

    // With auto upload off, queued paths are dropped so a later tick has nothing to take.
    if (!state.settings().auto_upload) {
        state.auto_queue.lock()->clear();
        return;
    }

    // The watched set is a snapshot: a file created after this scan is ignored by on_files_changed
    // until the next restart.
    WatchedFiles watched;
    for (auto& file : state.files())
        watched.insert(std::move(file.path));
    const PathSet folders = folders_of(watched);
    auto made = desktop::make_folder_watcher(
        state.timings.watcher_debounce,
        [&state, watched = std::move(watched)](desktop::WatchBatch batch) {
            on_files_changed(state, watched, batch);
        });
    // If the watcher can't be made, the slot stays empty and no error is reported.
    if (!made)
        return;
    for (const auto& folder : folders)
        (void)(*made)->watch(folder);
    slot->running.emplace(RunningWatcher{std::move(*made)});
}

void stop_watcher_and_wait(AppState& state) {
    std::vector<std::shared_future<void>> stopping;
    {
        auto slot = state.watcher.lock();
        stop(*slot);
        stopping.swap(slot->stopping);
    }
    for (const auto& ended : stopping)
        ended.wait();
}

void on_files_changed(AppState& state, const WatchedFiles& watched,
                      const desktop::WatchBatch& batch) {
    if (!batch)
        return;
    core::AutoQueue::Paths changed;
    for (const auto& change : *batch)
        if (watched.contains(change.path))
            changed.insert(change.path);
    if (changed.empty())
        return;

    // The page is told the whole seconds left until the queue is due, or 0 when the queue reports
    // no due time.
    auto queue = state.auto_queue.lock();
    queue->add(std::move(changed), state.timings.queue_clock());
    const auto due = queue->due_at();
    const std::uint64_t seconds = due ? seconds_until(*due, state.timings.queue_clock()) : 0;
    // Only queued for the page: safe while holding the queue.
    state.services.events.emit(kAutoUploadQueuedEvent, seconds);
}

void run_auto_upload_tick(AppState& state) {
    std::vector<std::string> taken;
    {
        // The queue and uploading locks are held together, in this order, so the uploading check
        // and the take see one state; the predicate tells take_due which paths are already being
        // uploaded.
        auto queue = state.auto_queue.lock();
        auto uploading = state.uploading.lock();
        taken = queue->take_due(state.timings.queue_clock(),
                                [&](const std::string& path) { return uploading->contains(path); });
    }
    // Settings are checked after taking, so paths taken just as auto upload was turned off are
    // dropped instead of sent.
    if (taken.empty() || !state.settings().auto_upload)
        return;
    // Files gone since they were queued are skipped here, so they don't make run_upload fail the
    // whole batch with kFileGone.
    std::vector<std::string> paths = still_found(taken, state.files());
    if (paths.empty())
        return;

    // run_upload blocks the calling thread, which is the Periodic task's own thread.
    auto outcome = run_upload(state, paths);
    AutoUploadEvent event{std::move(paths), std::nullopt, std::nullopt};
    if (outcome)
        event.result = std::move(*outcome);
    else
        event.error = std::move(outcome.error());
    state.services.events.emit(kAutoUploadEvent, to_json(event));
}

void start_auto_uploads(AppState& state) {
    state.keep_running(std::make_unique<Periodic>(state.timings.auto_upload_tick,
                                                  [&state] { run_auto_upload_tick(state); }));
}

void auto_upload_from_tray(AppState& state, bool enabled) {
    // The watcher restarts only after a saved change; the page is sent the value read back from
    // the settings either way.
    const bool saved = state
                           .update_settings([enabled](core::Settings& settings) {
                               settings.auto_upload = enabled;
                           })
                           .has_value();
    if (saved)
        restart_watcher(state);
    state.services.events.emit(kAutoUploadChangedEvent, state.settings().auto_upload);
}

}  // namespace app
