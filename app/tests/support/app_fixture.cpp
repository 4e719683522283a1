/*
 * Implements the recording desktop and tray, a self-removing temporary folder, and the fixture
 * that builds a real AppState over them. RecordedDesktop adds each request to a public vector or
 * counter. When one of its error fields is set, it returns that error and records nothing.
 * AppFixture writes non-default settings into its temporary configuration folder before it builds
 * the state, so the state reads them back through Settings::load. Its services give every desktop
 * role to the one RecordedDesktop, unless the caller passes an opener or a login item.
 */
#include "app_fixture.h"

#include <unistd.h>

#include <fstream>

namespace app::test {

void RecordedDesktop::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    events.emplace_back(std::string(event), payload);
}

void RecordedDesktop::show_window() {
    ++windows_shown;
}

void RecordedDesktop::quit() {
    ++quits;
}

std::expected<void, std::string> RecordedDesktop::open_url(std::string_view url) {
    // With open_error set the URL is not added to `opened`, so a test can check that a failed open
    // left no trace.
    if (open_error) {
        return std::unexpected(*open_error);
    }
    opened.emplace_back(url);
    return {};
}

std::expected<bool, std::string> RecordedDesktop::enabled() {
    // login_error makes both reading and setting fail, and a failed set leaves login_enabled as it
    // was.
    if (login_error) {
        return std::unexpected(*login_error);
    }
    return login_enabled;
}

std::expected<void, std::string> RecordedDesktop::set_enabled(bool enabled) {
    if (login_error) {
        return std::unexpected(*login_error);
    }
    login_enabled = enabled;
    return {};
}

std::expected<void, std::string> RecordedDesktop::restart(const std::filesystem::path& executable) {
    // A failed restart adds nothing to restarts, so an empty vector means no restart happened.
    if (restart_error) {
        return std::unexpected(*restart_error);
    }
    restarts.push_back(executable);
    return {};
}

void RecordedTray::set_checked(std::string_view id, bool checked) {
    // A later mark for the same id replaces the earlier one, so the map holds only the latest
    // state of each entry.
    checks.insert_or_assign(std::string(id), checked);
}

std::optional<bool> RecordedTray::checked(std::string_view id) {
    // Because the map uses std::less<>, find takes the string_view directly, without building a
    // std::string.
    auto found = checks.find(id);
    return found == checks.end() ? std::nullopt : std::optional<bool>(found->second);
}

void RecordedTray::set_tooltip(std::string_view text) {
    tooltips.emplace_back(text);
}

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so it needs a writable buffer that ends in
    // those six characters; pattern.data() is that buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "app-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("can't make a temporary folder");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Owner permissions are added first so remove_all can enter folders a test made read-only.
    // Errors go into `ignored` so the destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

AppFixture::AppFixture(core::Settings settings, Opener* opener, LoginItem* login_item,
                       Timings timings) {
    // Default settings are not written, so the configuration folder stays empty. Any other
    // settings are saved first, and a failed save throws with the save's message.
    if (settings != core::Settings{}) {
        if (auto saved = settings.save(settings_path()); !saved) {
            throw std::runtime_error(saved.error());
        }
    }
    state = std::make_unique<AppState>(settings_path(), sources::all(),
                                       core::Settings::load(settings_path()),
                                       services(opener, login_item), std::move(timings));
}

Services AppFixture::services(Opener* opener, LoginItem* login_item) {
    // The keychain is the only role not played by the desktop. A given opener or login item
    // replaces only its own role.
    return Services{.events = desktop,
                    .shell = desktop,
                    .opener = opener != nullptr ? *opener : desktop,
                    .login_item = login_item != nullptr ? *login_item : desktop,
                    .keychain = keychain,
                    .restarter = desktop};
}

}  // namespace app::test
