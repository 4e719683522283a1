#pragma once
// Checking the update feed and installing an update.
//
// "check_for_update" asks the feed for a newer release and keeps what it found (or nothing)
// in `PendingUpdate`; a failed check keeps what an earlier one found. "install_update" is
// refused while an upload runs, without a found release and while another install runs;
// otherwise it downloads, verifies and installs the release and restarts the application.

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/locked.h"
#include "desktop/commands.h"
#include "desktop/updater.h"

namespace app {

class AppState;

// The update that the last successful check found, waiting to be installed, and how to
// make the updater that checks and installs.
struct PendingUpdate {
    explicit PendingUpdate(desktop::UpdaterSettings settings = {})
        : updater_settings(std::move(settings)) {}

    const desktop::UpdaterSettings updater_settings;
    Locked<std::optional<desktop::Release>> release;
    std::atomic<bool> installing{false};
};

// The answer of "check_for_update" when a newer release was found.
struct UpdateInfo {
    std::string version;
    std::optional<std::string> notes;
};

// {"version", "notes"} in this order; absent notes are null.
nlohmann::ordered_json to_json(const UpdateInfo& info);

// The updater's settings for this running copy: the configured feed and key, the
// application's version, and the application's folder the running executable was installed
// in (none when it runs from elsewhere, such as a build folder).
desktop::UpdaterSettings installed_updater_settings(std::vector<std::string> endpoints,
                                                    std::string pubkey, std::string version);

desktop::CommandResult check_for_update_command(AppState& state, PendingUpdate& pending,
                                                const nlohmann::json& args);
desktop::CommandResult install_update_command(AppState& state, PendingUpdate& pending,
                                              const nlohmann::json& args);

}  // namespace app
