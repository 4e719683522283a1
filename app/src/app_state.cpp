/*
 * Holds the uploader's shared state: the source list, the settings behind a lock and saved to a
 * file on each change, the auto-upload queue, the watcher slot, the tray icon and kept periodic
 * tasks. Readers take a copy through settings(), so files() and client() scan or build a client
 * without holding the settings lock.
 */
#include "app/app_state.h"

#include "uploader-core/discover.h"

namespace app {

AppState::AppState(std::filesystem::path settings_path, sources::SourceList sources,
                   core::Settings settings, Services services, Timings timings)
    : sources(std::move(sources)),
      current_settings(std::move(settings)),
      settings_path(std::move(settings_path)),
      auto_queue(timings.auto_upload_quiet),
      services(services),
      timings(timings) {}

AppState::~AppState() {
    // The watcher's thread may be handling a batch that reaches into this state.
    stop_watcher_and_wait(*this);
}

core::Settings AppState::settings() const {
    return *current_settings.lock();
}

// The settings lock is held across both the change and the save, so concurrent updates run one
// after another; the returned settings are a copy taken while still locked.
std::expected<core::Settings, std::string> AppState::update_settings(
    const std::function<void(core::Settings&)>& change) {
    auto held = current_settings.lock();
    change(*held);
    if (auto saved = held->save(settings_path); !saved) {
        return std::unexpected(save_failed(saved.error()));
    }
    return *held;
}

// Scans the default game roots followed by the user's extra folders, from a settings copy so no
// lock is held during the scan.
std::vector<core::FoundFile> AppState::files() const {
    const core::Settings snapshot = settings();
    std::vector<std::string> roots = core::default_wow_roots();
    roots.insert(roots.end(), snapshot.extra_folders.begin(), snapshot.extra_folders.end());
    return core::find_files(roots, sources);
}

// The sign-in token is looked up in the keychain under the site URL, the same key sign_out_command
// removes.
core::Client AppState::client() const {
    const core::Settings snapshot = settings();
    return core::Client(snapshot.server_url, services.keychain.token(snapshot.server_url));
}

void AppState::keep_running(std::unique_ptr<Periodic> task) {
    tasks_.lock()->push_back(std::move(task));
}

// The tray has its own mutex, and a shared_ptr is handed out so the caller keeps the icon alive
// even if set_tray replaces it meanwhile.
std::shared_ptr<TrayIcon> AppState::tray() const {
    std::lock_guard lock(tray_mutex_);
    return tray_;
}

void AppState::set_tray(std::shared_ptr<TrayIcon> tray) {
    std::lock_guard lock(tray_mutex_);
    tray_ = std::move(tray);
}

std::string save_failed(std::string_view reason) {
    return "Couldn't save settings: " + std::string(reason);
}

}  // namespace app
