#pragma once
// Automatic upload: the folder watcher, the queue of changed files and the periodic loop
// that uploads them.

namespace app {

class AppState;

// The running folder watcher, held by the application state while automatic upload is on.
struct RunningWatcher {};

// Starts (or restarts) the watcher while automatic upload is on; with it off, stops it and
// empties the queue.
void restart_watcher(AppState& state);

// The tray menu's toggle: saves the setting, then restarts the watcher and tells the page.
void auto_upload_from_tray(AppState& state, bool enabled);

// Starts the periodic loop that uploads the due files (runs until the process ends).
void start_auto_uploads(AppState& state);

}  // namespace app
