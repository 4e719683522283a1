#pragma once
// A real application state for tests: a temporary configuration folder, a temporary game
// folder and stand-ins for the parts of the desktop that need a display. The keychain is
// the session's real Secret Service.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/secret_keychain.h"
#include "app/services.h"

namespace app::test {

// Records what the application asked of the desktop.
struct RecordedDesktop : EventSink, Shell, Opener, LoginItem, Restarter {
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events;
    int windows_shown = 0;
    int quits = 0;
    std::vector<std::string> opened;
    std::optional<std::string> open_error;
    bool login_enabled = false;
    std::optional<std::string> login_error;
    std::vector<std::filesystem::path> restarts;
    std::optional<std::string> restart_error;

    void emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    void show_window() override;
    void quit() override;
    std::expected<void, std::string> open_url(std::string_view url) override;
    std::expected<bool, std::string> enabled() override;
    std::expected<void, std::string> set_enabled(bool enabled) override;
    std::expected<void, std::string> restart(const std::filesystem::path& executable) override;
};

// A tray icon that keeps its check marks and tooltip; a host shows it unless `is_shown` is
// false. What waits for a host, and the handler of changes of `shown`, are kept for the test
// to call.
struct RecordedTray : TrayIcon {
    std::map<std::string, bool, std::less<>> checks;
    std::vector<std::string> tooltips;
    bool is_shown = true;
    std::vector<std::pair<std::chrono::milliseconds, ShownHandler>> waits;

    void set_checked(std::string_view id, bool checked) override;
    std::optional<bool> checked(std::string_view id) override;
    void set_tooltip(std::string_view text) override;
    bool shown() override { return is_shown; }
    void when_shown(std::chrono::milliseconds wait, ShownHandler then) override {
        waits.emplace_back(wait, std::move(then));
    }
    void on_shown_changed(std::function<void(bool shown)> changed) override {
        shown_changed = std::move(changed);
    }
    std::function<void(bool shown)> shown_changed;
};

// A temporary folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Writes `text` to `path`, making its folders.
void write_file(const std::filesystem::path& path, std::string_view text);

struct AppFixture {
    TempDir config;
    TempDir game;
    RecordedDesktop desktop;
    SecretKeychain keychain;
    std::unique_ptr<AppState> state;

    // A state whose settings are loaded from the temporary configuration folder; the
    // opener and login item are the recorded ones unless others are given.
    explicit AppFixture(core::Settings settings = {}, Opener* opener = nullptr,
                        LoginItem* login_item = nullptr, Timings timings = {});

    std::filesystem::path settings_path() const { return config.path() / "settings.json"; }
    Services services(Opener* opener, LoginItem* login_item);
};

}  // namespace app::test
