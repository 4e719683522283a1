#pragma once
// Automatic upload: the folder watcher, the queue of changed files and the loop that
// uploads them once they are due.
//
// While automatic upload is on, a watcher watches the folders that hold the discovered
// saved-variables files. Changed files among those join the queue, and the page hears when
// the queue will be due ("auto-upload-queued"). At each tick the loop takes the due files
// and uploads those still found, as a manual upload would ("auto-upload"). The tray's check
// item switches the setting ("auto-upload-changed").
//
// Nothing here waits for the main thread: events are only queued for it, and stopping a
// watcher only tells its thread to end, so a batch it is already handling may still add
// files after a restart.

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/upload_result.h"
#include "desktop/folder_watcher.h"
#include "uploader-core/path_order.h"

namespace app {

class AppState;

inline constexpr std::string_view kAutoUploadQueuedEvent = "auto-upload-queued";
inline constexpr std::string_view kAutoUploadEvent = "auto-upload";
inline constexpr std::string_view kAutoUploadChangedEvent = "auto-upload-changed";

// The payload of "auto-upload": exactly one of `result` and `error` is set.
struct AutoUploadEvent {
    std::vector<std::string> paths;  // in path order
    std::optional<UploadResult> result;
    std::optional<std::string> error;
};

// Keys "paths", "result", "error", in this order; an absent one is null.
nlohmann::ordered_json to_json(const AutoUploadEvent& event);

// The discovered saved-variables files at the watcher's start: the only files it queues.
using WatchedFiles = std::set<std::string, core::PathLess>;

// The running folder watcher, held by the application state while automatic upload is on.
struct RunningWatcher {
    std::unique_ptr<desktop::FolderWatcher> watcher;
};

// The application state's `watcher`: the running watcher, if any, and the threads of the
// stopped ones that may still be handling a batch.
struct WatcherSlot {
    std::optional<RunningWatcher> running;
    std::vector<std::shared_future<void>> stopping;
};

// Stops the running watcher; then, with automatic upload on, watches the folders of the
// files discovered now (waiting files stay queued), or with it off, empties the queue. A
// watcher that can't be made, or a folder that can't be watched, is left out silently.
void restart_watcher(AppState& state);

// For the end of the state only: stops the watcher and waits for its thread and those of
// the watchers stopped before, so that no batch reaches a state that is gone. Never call it while
// holding a lock of the state.
void stop_watcher_and_wait(AppState& state);

// The watcher's handler: the changed files of `watched` join the queue, and the page hears
// in how many whole seconds the queue will be due. Batches of errors are dropped.
void on_files_changed(AppState& state, const WatchedFiles& watched,
                      const desktop::WatchBatch& batch);

// One look at the queue: when it is due and none of its files is being uploaded, takes its
// files and, with automatic upload still on, uploads those still found and tells the page.
void run_auto_upload_tick(AppState& state);

// Starts the loop for as long as the state lives: a look at the queue at once, then one
// every `Timings::auto_upload_tick` after the previous look (and its upload) ended.
void start_auto_uploads(AppState& state);

// The tray menu's toggle: saves the setting, restarts the watcher when that worked, and
// tells the page the setting now held.
void auto_upload_from_tray(AppState& state, bool enabled);

}  // namespace app
