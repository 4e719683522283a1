#include "app/auto_upload.h"

#include "app/app_state.h"

namespace app {

void restart_watcher(AppState& state) {
    auto watcher = state.watcher.lock();
    if (!state.settings().auto_upload) {
        watcher->reset();
        state.auto_queue.lock()->clear();
    }
}

void auto_upload_from_tray(AppState& state, bool enabled) {
    (void)state.update_settings(
        [enabled](core::Settings& settings) { settings.auto_upload = enabled; });
}

void start_auto_uploads(AppState&) {}

}  // namespace app
