/*
 * Checks for and installs application updates on request from the page. installed_updater_settings
 * finds the running executable's folder. The check command builds an updater, asks it for a newer
 * release and keeps the answer in pending.release. The install command downloads and installs that
 * release, then restarts into the installed executable. The installing flag keeps two installs
 * from running at once, and the Installing guard clears it on every way out except a successful
 * restart request.
 */
#include "app/updates.h"

#include "app/app_state.h"

namespace app {
namespace {

std::unexpected<std::string> check_failed(const std::string& why) {
    return std::unexpected("Couldn't check for updates: " + why);
}

std::unexpected<std::string> install_failed(const std::string& why) {
    return std::unexpected("Couldn't install the update: " + why);
}

// Marks an install as running until it ends, unless the application is restarting.
class Installing {
  public:
    explicit Installing(std::atomic<bool>& flag) : flag_(flag) {}
    ~Installing() {
        // After keep() the flag stays set, so no second install can start while the app is
        // restarting.
        if (!keep_) {
            flag_ = false;
        }
    }
    void keep() { keep_ = true; }

  private:
    std::atomic<bool>& flag_;
    bool keep_ = false;
};

}  // namespace

nlohmann::ordered_json to_json(const UpdateInfo& info) {
    nlohmann::ordered_json json;
    json["version"] = info.version;
    json["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nullptr;
    return json;
}

desktop::UpdaterSettings installed_updater_settings(std::vector<std::string> endpoints,
                                                    std::string pubkey, std::string version) {
    desktop::UpdaterSettings settings{.endpoints = std::move(endpoints),
                                      .pubkey = std::move(pubkey),
                                      .current_version = std::move(version)};
    // The kernel's answer is the real path, whatever link the program was started through.
    std::error_code error;
    auto running = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link can't be read or no app folder is found, the folder and executable stay unset.
    if (!error) {
        if (auto folder = desktop::app_folder_of(running)) {
            settings.app_folder = *folder;
            settings.executable = running.filename();
        }
    }
    return settings;
}

desktop::CommandResult check_for_update_command(AppState&, PendingUpdate& pending,
                                                const nlohmann::json&) {
    auto updater = desktop::Updater::make(pending.updater_settings);
    if (!updater) {
        return check_failed(updater.error());
    }
    // The TLS connections are libcurl's with OpenSSL, whose provider is process-wide from the
    // start: there is no provider to install before the first check.
    auto found = updater->check();
    if (!found) {
        return check_failed(found.error());
    }
    std::optional<UpdateInfo> info;
    if (*found) {
        info = UpdateInfo{desktop::to_string((*found)->version), (*found)->notes};
    }
    *pending.release.lock() = std::move(*found);
    return info ? to_json(*info) : nlohmann::ordered_json(nullptr);
}

desktop::CommandResult install_update_command(AppState& state, PendingUpdate& pending,
                                              const nlohmann::json&) {
    // Refused while any file is uploading, because the restart would abandon the upload.
    if (!state.uploading.lock()->empty()) {
        return std::unexpected(std::string("Wait for the upload to finish, then update."));
    }
    // A copy is taken so the lock is released before the long download.
    std::optional<desktop::Release> release = *pending.release.lock();
    if (!release) {
        return std::unexpected(std::string("There's no update to install."));
    }
    // exchange returns the old value; true means another install already holds the flag, and this
    // call leaves the flag untouched because the guard is not made yet.
    if (pending.installing.exchange(true)) {
        return install_failed("another update is being installed");
    }
    Installing installing(pending.installing);
    auto updater = desktop::Updater::make(pending.updater_settings);
    if (!updater) {
        return install_failed(updater.error());
    }
    if (auto installed = updater->download_and_install(*release, {}); !installed) {
        return install_failed(installed.error());
    }
    if (auto restarted = state.services.restarter.restart(updater->installed_executable());
        !restarted) {
        return install_failed("it is installed, but " + restarted.error());
    }
    installing.keep();
    return nullptr;
}

}  // namespace app
