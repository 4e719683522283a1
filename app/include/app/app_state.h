#pragma once
// The application's shared state, made once at start and alive until the process ends.
//
// Each mutable part has a mutex of its own (see locked.h); nothing guards the whole. Lock
// order where two are held together: `auto_queue` then `uploading`; `watcher` then
// `current_settings` (briefly, for a snapshot) then `auto_queue`. Nobody holds
// `current_settings` while taking another lock, restarting the watcher, scanning the game
// folders or touching the tray.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/auto_upload.h"
#include "app/locked.h"
#include "app/periodic.h"
#include "app/services.h"
#include "app/sign_in.h"
#include "uploader-core/api.h"
#include "uploader-core/auto_queue.h"
#include "uploader-core/found_file.h"
#include "uploader-core/path_order.h"
#include "uploader-core/settings.h"
#include "uploader-core/sources.h"
#include "uploader-core/sync.h"

namespace app {

// How often the periodic tasks run and how long the flows wait; tests shorten them.
struct Timings {
    std::chrono::milliseconds auto_upload_tick{10'000};
    std::chrono::milliseconds tooltip_refresh{60'000};
    // How long a start with "--hidden" waits for a tray host to show the icon.
    std::chrono::milliseconds tray_host_wait{5'000};
    core::Waits waits;  // between read attempts and status polls of uploads and previews
    std::chrono::milliseconds sign_in_timeout{300'000};  // for the browser to come back
    // Automatic upload: the watcher's debounce, the queue's quiet period and its clock.
    std::chrono::milliseconds watcher_debounce{3'000};
    std::chrono::seconds auto_upload_quiet{180};
    std::function<core::AutoQueue::Instant()> queue_clock = core::AutoQueue::Clock::now;
};

class AppState {
  public:
    AppState(std::filesystem::path settings_path, sources::SourceList sources,
             core::Settings settings, Services services, Timings timings = {});
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const sources::SourceList sources;
    Locked<core::Settings> current_settings;
    const std::filesystem::path settings_path;
    Locked<std::optional<PendingSignIn>> pending_sign_in;
    Locked<WatcherSlot> watcher;
    Locked<std::set<std::string, core::PathLess>> uploading;
    Locked<core::AutoQueue> auto_queue;
    std::atomic<bool> sign_in_cancelled{false};

    Services services;
    const Timings timings;

    // A copy of the current settings.
    core::Settings settings() const;

    // Applies `change` to the held settings and saves the whole file, under the settings
    // lock. A failed save answers "Couldn't save settings: {}" and keeps the change in
    // memory; success answers a copy of the changed settings.
    std::expected<core::Settings, std::string> update_settings(
        const std::function<void(core::Settings&)>& change);

    // Scans the default game folders and the added ones; nothing is cached.
    std::vector<core::FoundFile> files() const;

    // A site client for the current site address with its stored sign-in, if any.
    core::Client client() const;

    // Keeps a periodic task running for as long as the state lives.
    void keep_running(std::unique_ptr<Periodic> task);

    // The tray icon, when one exists.
    std::shared_ptr<TrayIcon> tray() const;
    void set_tray(std::shared_ptr<TrayIcon> tray);

  private:
    mutable std::mutex tray_mutex_;
    std::shared_ptr<TrayIcon> tray_;
    // Last, so the tasks stop before anything they use goes away.
    Locked<std::vector<std::unique_ptr<Periodic>>> tasks_;
};

// "Couldn't save settings: {}"
std::string save_failed(std::string_view reason);

}  // namespace app
