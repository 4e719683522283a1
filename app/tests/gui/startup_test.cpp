// The executable on the test display: when it starts hidden, what closing the window does,
// the tray menu as a tray host uses it, tray hosts that come late, go away and come back,
// and a second launch handing over.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "busy_cores.h"
#include "shown_texts.h"
#include "status_notifier_watcher.h"
#include "uploader-core/settings.h"

// After the other headers: Xlib's macros would clash with their names.
#include "viewable_window.h"
// Needs Xlib.h first.
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::test::RegisteredItem;
using desktop::test::StatusNotifierWatcher;

constexpr const char* kTitle = "Orvane Uploader";

int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Asks the window to close, as a window manager's close button does.
void request_close(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

std::string read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Records the names of the files in a folder that are opened or read while it lives.
class OpenedFiles {
  public:
    explicit OpenedFiles(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_ACCESS), 0) << folder;
    }
    ~OpenedFiles() { close(fd_); }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;

    // The files' names, in the order seen, each once.
    std::vector<std::string> names() {
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if (!name.empty() && std::ranges::find(names_, name) == names_.end()) {
                    names_.push_back(name);
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
        return names_;
    }

  private:
    int fd_;
    std::vector<std::string> names_;
};

// Holds a name on the session bus from a connection of its own that answers nothing of an
// application's interfaces, as another program that took the name would.
class BusNameHolder {
  public:
    explicit BusNameHolder(const char* name) {
        GError* failure = nullptr;
        char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &failure);
        if (address) {
            connection_ = g_dbus_connection_new_for_address_sync(
                address,
                static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &failure);
            g_free(address);
        }
        if (connection_) {
            constexpr guint32 kDoNotQueue = 4;
            GVariant* reply = g_dbus_connection_call_sync(
                connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, kDoNotQueue),
                G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &failure);
            if (reply) {
                guint32 answer = 0;
                g_variant_get(reply, "(u)", &answer);
                holds_ = answer == 1;  // the primary owner
                if (!holds_) {
                    error_ = "the bus answered " + std::to_string(answer);
                }
                g_variant_unref(reply);
            }
        }
        if (failure) {
            error_ = failure->message;
            g_error_free(failure);
        }
    }
    ~BusNameHolder() {
        if (connection_) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    BusNameHolder(const BusNameHolder&) = delete;
    BusNameHolder& operator=(const BusNameHolder&) = delete;

    bool holds() const { return holds_; }
    const std::string& error() const { return error_; }

  private:
    GDBusConnection* connection_ = nullptr;
    bool holds_ = false;
    std::string error_;
};

class Startup : public testing::Test {
  protected:
    void SetUp() override {
        XSetErrorHandler(ignore_x_errors);
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no display";
        std::string pattern = (fs::temp_directory_path() / "startup-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_ = pattern;
        // The bus lets go of an ended test's application name a moment after the process
        // is gone; a launch before that would hand over to it as a second launch.
        ASSERT_TRUE(application_name_free(10s)) << "an earlier application still runs";
    }

    static bool application_name_free(std::chrono::milliseconds timeout) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        bool free = false;
        while (!free && std::chrono::steady_clock::now() < deadline) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                "NameHasOwner", g_variant_new("(s)", "com.orvane.uploader"), G_VARIANT_TYPE("(b)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            gboolean owned = TRUE;
            if (reply != nullptr) {
                g_variant_get(reply, "(b)", &owned);
                g_variant_unref(reply);
            }
            free = owned == FALSE;
            if (!free) {
                std::this_thread::sleep_for(50ms);
            }
        }
        g_object_unref(bus);
        return free;
    }

    // Ends what still runs, the last started first: a panel ends before the settings
    // daemon it talks to.
    void TearDown() override {
        while (!running_.empty()) {
            const pid_t pid = running_.back();
            kill(pid, SIGTERM);
            if (!exit_status(pid, 10s)) {
                kill(pid, SIGKILL);
                exit_status(pid, 10s);
                std::erase(running_, pid);
            }
        }
        XCloseDisplay(display_);
        fs::remove_all(home_);
    }

    fs::path settings_file() const { return home_ / "config/com.orvane.uploader/settings.json"; }

    void write_settings(bool auto_upload) {
        core::Settings settings;
        settings.auto_upload = auto_upload;
        fs::create_directories(settings_file().parent_path());
        ASSERT_TRUE(settings.save(settings_file()));
    }

    // Starts `program` with the arguments after its path and `settings` added to the
    // environment (each "NAME=value", replacing what the environment holds); standard
    // error goes to `err`.
    pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
                const std::vector<std::string>& settings, const fs::path& err) {
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        std::vector<std::string> env = settings;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view name =
                std::string_view(*entry).substr(0, std::string_view(*entry).find('=') + 1);
            if (std::ranges::none_of(settings, [&](const std::string& setting) {
                    return setting.starts_with(name);
                })) {
                env.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        running_.push_back(pid);
        return pid;
    }

    // Starts the application with the arguments after its path; standard error goes to a
    // file.
    pid_t launch(const std::vector<std::string>& arguments, const fs::path& config_home) {
        const fs::path err = home_ / ("stderr-" + std::to_string(running_.size()));
        last_stderr_ = err;
        return spawn(executable_.string(), arguments, {"XDG_CONFIG_HOME=" + config_home.string()},
                     err);
    }

    pid_t launch(const std::vector<std::string>& arguments) {
        return launch(arguments, home_ / "config");
    }

    // Waits for the process to end; nothing when it still runs after `timeout`.
    std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Closes the window as a user would and waits for the process to end. A close sent
    // while the window is still being set up can be dropped on a busy machine, so the
    // request is repeated, as a user clicks again.
    std::optional<int> close_and_wait(pid_t pid, Window window, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            request_close(display_, window);
            if (auto status = exit_status(pid, 2s)) {
                return status;
            }
        }
        return std::nullopt;
    }

    std::optional<Window> wait_for_window(pid_t pid, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto window =
                    desktop::test::viewable_window(display_, DefaultRootWindow(display_), kTitle)) {
                return window;
            }
            if (exit_status(pid, 100ms)) {
                ADD_FAILURE() << "the application ended on its own";
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // Whether the last launch wrote its "no tray icon: …" line. GTK's own warnings (an
    // accessibility bus that a busy machine didn't start in time, say) may stand around it.
    bool wrote_no_tray_icon() {
        const std::string errors = read(last_stderr_);
        return errors.starts_with("no tray icon: ") ||
               errors.find("\nno tray icon: ") != std::string::npos;
    }

    bool window_shown() {
        return desktop::test::viewable_window(display_, DefaultRootWindow(display_), kTitle)
            .has_value();
    }

    // With a tray host: the item registers once setup has decided about the window.
    void expect_hidden_start(pid_t pid, const StatusNotifierWatcher& watcher) {
        auto item = watcher.wait_for_item(30s);
        ASSERT_TRUE(item) << "no tray item registered";
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(exit_status(pid, 0ms)) << "the application ended";
        EXPECT_FALSE(window_shown()) << "the window must stay hidden";
    }

    Display* display_ = nullptr;
    fs::path home_;
    fs::path executable_ = UPLOADER_EXECUTABLE;
    fs::path last_stderr_;
    std::vector<pid_t> running_;
};

TEST_F(Startup, HiddenWithAutomaticUploadAndATrayHostShowsOnlyTheTrayItem) {
    write_settings(true);
    StatusNotifierWatcher watcher;
    pid_t app = launch({"--hidden"});
    expect_hidden_start(app, watcher);
    const RegisteredItem item = *watcher.wait_for_item(1s);
    EXPECT_EQ(desktop::test::item_title(item), kTitle);
    EXPECT_FALSE(wrote_no_tray_icon());

    auto menu = desktop::test::item_menu(item);
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(menu[0].label, "Open uploader");
    EXPECT_EQ(menu[1].label, "Upload automatically");
    EXPECT_EQ(menu[1].toggle_state, 1);
    EXPECT_EQ(menu[2].type, "separator");
    EXPECT_EQ(menu[3].label, "Quit");

    desktop::test::click_menu_entry(item, menu[0].id);
    auto window = wait_for_window(app, 20s);
    ASSERT_TRUE(window) << "\"Open uploader\" must show the window";

    // With automatic upload on and a tray, closing hides the window and the app keeps running.
    request_close(display_, *window);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(window_shown());
    EXPECT_FALSE(exit_status(app, 0ms));

    desktop::test::click_menu_entry(item, menu[1].id);
    for (int i = 0; i < 100 && core::Settings::load(settings_file()).auto_upload; ++i) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_FALSE(core::Settings::load(settings_file()).auto_upload);
    EXPECT_EQ(desktop::test::item_menu(item)[1].toggle_state, 0);

    desktop::test::click_menu_entry(item, menu[3].id);
    EXPECT_EQ(exit_status(app, 20s), 0) << "\"Quit\" ends the application";
}

struct ShownCase {
    const char* name;
    std::vector<std::string> arguments;
    bool auto_upload;
};

void PrintTo(const ShownCase& c, std::ostream* out) {
    *out << c.name;
}

class ShownAtStart : public Startup, public testing::WithParamInterface<ShownCase> {};

TEST_P(ShownAtStart, WithATrayHost) {
    write_settings(GetParam().auto_upload);
    StatusNotifierWatcher watcher;
    pid_t app = launch(GetParam().arguments);
    EXPECT_TRUE(wait_for_window(app, 30s));
    EXPECT_TRUE(watcher.wait_for_item(10s)) << "the tray item exists all the same";
}

INSTANTIATE_TEST_SUITE_P(Arguments, ShownAtStart,
                         testing::Values(ShownCase{"AutomaticUploadOff", {"--hidden"}, false},
                                         ShownCase{"NoArgument", {}, true},
                                         ShownCase{"LongerArgument", {"--hiddenx"}, true},
                                         ShownCase{"OtherCase", {"--HIDDEN"}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, HiddenCountsInAnyPosition) {
    write_settings(true);
    StatusNotifierWatcher watcher;
    pid_t app = launch({"--verbose", "--hidden", "more"});
    expect_hidden_start(app, watcher);
}

TEST_F(Startup, WithoutATrayHostTheWindowShowsAndClosingItEndsTheApp) {
    write_settings(true);
    pid_t app = launch({"--hidden"});
    // The item exists all the same, waiting for a host; the window shows once the wait for
    // one is over.
    EXPECT_TRUE(desktop::test::served_item(app, 30s));
    auto window = wait_for_window(app, 30s);
    ASSERT_TRUE(window);
    const std::string errors = read(last_stderr_);
    EXPECT_TRUE(wrote_no_tray_icon()) << errors;
    EXPECT_TRUE(errors.ends_with("\n"));

    EXPECT_EQ(close_and_wait(app, *window, 20s), 0);
}

// The desktop matches the window to the menu entry that started it by its class
// (StartupWMClass in com.orvane.uploader.desktop).
TEST_F(Startup, TheWindowsClassIsTheApplicationsIdentifier) {
    write_settings(false);
    pid_t app = launch({});
    auto window = wait_for_window(app, 30s);
    ASSERT_TRUE(window);
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(display_, *window, &hint), 0) << "the window has no WM_CLASS";
    EXPECT_STREQ(hint.res_name, "com.orvane.uploader");
    EXPECT_STREQ(hint.res_class, "com.orvane.uploader");
    XFree(hint.res_name);
    XFree(hint.res_class);
}

TEST_F(Startup, ClosingWithAutomaticUploadOffEndsTheApp) {
    write_settings(false);
    StatusNotifierWatcher watcher;
    pid_t app = launch({});
    auto window = wait_for_window(app, 30s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(watcher.wait_for_item(10s));
    EXPECT_EQ(close_and_wait(app, *window, 20s), 0);
}

// At login the application and the panel start together; the panel may come second.
TEST_F(Startup, AHiddenStartWaitsForATrayHostThatComesWithinTheWait) {
    write_settings(true);
    pid_t app = launch({"--hidden"});
    ASSERT_TRUE(desktop::test::served_item(app, 30s)) << "the item waits for a host";
    StatusNotifierWatcher watcher;
    expect_hidden_start(app, watcher);
    // Past the wait too: the host came in time, so the window stays hidden for good.
    std::this_thread::sleep_for(6s);
    EXPECT_FALSE(window_shown());
    EXPECT_FALSE(wrote_no_tray_icon());
}

// A panel that restarts (after a crash, a theme change) shows the icon again; while none
// shows it, closing the window must not leave an application nobody can reach.
TEST_F(Startup, ATrayHostThatGoesAwayAndComesBackGetsTheIconAgain) {
    write_settings(true);
    auto watcher = std::make_unique<StatusNotifierWatcher>();
    pid_t app = launch({"--hidden"});
    expect_hidden_start(app, *watcher);

    watcher.reset();  // the host ends and a new one starts
    watcher = std::make_unique<StatusNotifierWatcher>();
    auto item = watcher->wait_for_item(30s);
    ASSERT_TRUE(item) << "the item registers with the new host";
    auto menu = desktop::test::item_menu(*item);
    ASSERT_EQ(menu.size(), 4u);
    desktop::test::click_menu_entry(*item, menu[0].id);
    auto window = wait_for_window(app, 20s);
    ASSERT_TRUE(window);
    request_close(display_, *window);
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(window_shown()) << "a host shows the icon: closing hides the window";
    EXPECT_FALSE(exit_status(app, 0ms));

    watcher.reset();  // no host any more
    pid_t second = launch({});
    EXPECT_EQ(exit_status(second, 20s), 0);
    window = wait_for_window(app, 20s);
    ASSERT_TRUE(window) << "a second launch shows the window";
    EXPECT_EQ(close_and_wait(app, *window, 20s), 0) << "with no icon shown, closing ends the app";
}

// What the page says closing the window does, read from outside as an assistive tool reads
// it: whether the tray hint shows, once the start-at-login label has been drawn with the
// same knowledge of the tray.
enum class Hint { Shown, Missing };

constexpr std::string_view kHint =
    "Closing this window keeps the uploader running in the tray, so it carries on uploading. "
    "Right-click its icon to quit.";

testing::AssertionResult page_says(Hint hint, std::chrono::milliseconds timeout) {
    const std::string label =
        hint == Hint::Shown
            ? "Start with your computer, in the tray, so uploads happen whenever you play"
            : "Start with your computer";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<std::string> texts;
    while (std::chrono::steady_clock::now() < deadline) {
        texts = app::test::shown_texts("com.orvane.uploader");
        const bool has_label = std::ranges::find(texts, label) != texts.end();
        const bool has_hint = std::ranges::find(texts, kHint) != texts.end();
        if (has_label && has_hint == (hint == Hint::Shown)) {
            return testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(200ms);
    }
    testing::AssertionResult failure = testing::AssertionFailure();
    failure << "the page shows:";
    for (const std::string& text : texts) {
        failure << "\n  " << text;
    }
    return failure;
}

// The page learns when a panel starts or stops after the window opened, so closing always
// does what its hint says: hides the window while a host shows the icon, ends the
// application (and its automatic uploads) when none does.
TEST_F(Startup, TheCloseHintFollowsATrayHostThatComesAndGoesAndClosingDoesWhatItSays) {
    write_settings(true);
    pid_t app = launch({});
    auto window = wait_for_window(app, 30s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(page_says(Hint::Missing, 60s)) << "no host: the page offers no tray";

    auto watcher = std::make_unique<StatusNotifierWatcher>();
    auto item = watcher->wait_for_item(30s);
    ASSERT_TRUE(item);
    ASSERT_TRUE(page_says(Hint::Shown, 30s)) << "a panel started: the page must say so";
    request_close(display_, *window);
    for (int i = 0; i < 100 && window_shown(); ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(window_shown()) << "the hint said closing keeps the uploader in the tray";
    EXPECT_FALSE(exit_status(app, 500ms));

    desktop::test::click_menu_entry(*item, desktop::test::item_menu(*item)[0].id);
    window = wait_for_window(app, 20s);
    ASSERT_TRUE(window);
    watcher.reset();  // the panel stops
    ASSERT_TRUE(page_says(Hint::Missing, 30s)) << "the panel stopped: the hint must go";
    EXPECT_EQ(close_and_wait(app, *window, 20s), 0) << "with no hint, closing ends the app";
}

TEST_F(Startup, StartsWithEveryCoreBusyAllRegisterTheirItem) {
    write_settings(true);
    StatusNotifierWatcher watcher;
    desktop::test::BusyCores busy;
    constexpr std::size_t kStarts = 6;
    for (std::size_t start = 0; start < kStarts; ++start) {
        pid_t app = launch({"--hidden"});
        EXPECT_TRUE(watcher.wait_for_items(start + 1, 60s)) << "start " << start;
        kill(app, SIGTERM);
        EXPECT_TRUE(exit_status(app, 30s)) << "start " << start;
    }
}

// The first instance has read the settings before the watch starts and doesn't read them
// again, so an opening of the file seen meanwhile is the second launch's.
TEST_F(Startup, ASecondLaunchShowsTheWindowAndEndsWithoutReadingTheSettings) {
    write_settings(true);
    StatusNotifierWatcher watcher;
    pid_t first = launch({"--hidden"});
    expect_hidden_start(first, watcher);

    OpenedFiles opened(settings_file().parent_path());
    pid_t second = launch({});
    EXPECT_EQ(exit_status(second, 20s), 0);
    EXPECT_TRUE(wait_for_window(first, 20s)) << "the running instance shows its window";
    EXPECT_FALSE(exit_status(first, 500ms)) << "the first instance keeps running";
    EXPECT_EQ(opened.names(), std::vector<std::string>{}) << "the settings were read";
}

TEST_F(Startup, ANameHeldByAnotherProgramStopsTheStartWithTheReason) {
    BusNameHolder holder("com.orvane.uploader");
    ASSERT_TRUE(holder.holds()) << holder.error();
    pid_t app = launch({});
    EXPECT_EQ(exit_status(app, 30s), 1);
    EXPECT_FALSE(window_shown());
    const std::string errors = read(last_stderr_);
    const std::string line = "error while starting the uploader: ";
    const auto at = errors.find(line);
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string reason =
        errors.substr(at + line.size(), errors.find('\n', at) - at - line.size());
    // The bus's answer: the holder has nothing of the application at its object path.
    EXPECT_NE(reason.find("/com/orvane/uploader"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Failed to register"), std::string::npos)
        << "GLib's own line: " << errors;
    EXPECT_FALSE(fs::exists(settings_file())) << "nothing was set up";
}

// Installed under a prefix and started through its link in bin/, the application removes
// what an update cut short left beside its folder, and nothing else there.
TEST_F(Startup, AnInstalledCopyRemovesWhatAnUpdateCutShortLeft) {
    const fs::path prefix = home_ / ".local";
    const fs::path lib = prefix / "lib";
    fs::create_directories(lib / "orvane-uploader");
    fs::copy_file(UPLOADER_EXECUTABLE, lib / "orvane-uploader" / "orvane-uploader");
    fs::create_directories(prefix / "bin");
    fs::create_symlink("../lib/orvane-uploader/orvane-uploader",
                       prefix / "bin" / "orvane-uploader");
    const fs::path download = lib / ".orvane-uploader.download-a1B2c3";
    const fs::path unpacked = lib / ".orvane-uploader.new-Zz9yX8";
    const fs::path not_scratch = lib / ".orvane-uploader.new-notmine";
    std::ofstream(download) << "half an archive";
    fs::create_directories(unpacked / "lib" / "orvane-uploader");
    std::ofstream(unpacked / "lib" / "orvane-uploader" / "orvane-uploader") << "half a program";
    std::ofstream(not_scratch) << "someone else's";
    write_settings(false);

    executable_ = prefix / "bin" / "orvane-uploader";
    launch({});
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((fs::exists(download) || fs::exists(unpacked)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_FALSE(fs::exists(download));
    EXPECT_FALSE(fs::exists(unpacked));
    EXPECT_EQ(read(not_scratch), "someone else's");
    EXPECT_TRUE(fs::is_regular_file(lib / "orvane-uploader" / "orvane-uploader"));
}

// A real tray host: Xfce's panel with its notification area, which serves the session's
// StatusNotifierWatcher and shows the items.
#if defined(XFCE4_PANEL) && defined(XFCONFD)
constexpr const char* kPanelConfig = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="size" type="uint" value="30"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)xml";

class XfcePanel : public Startup {
  protected:
    void SetUp() override {
        Startup::SetUp();
        const fs::path channels = panel_config() / "xfce4/xfconf/xfce-perchannel-xml";
        fs::create_directories(channels);
        std::ofstream(channels / "xfce4-panel.xml") << kPanelConfig;
        // The panel's settings daemon, on this session's bus, reading the settings above
        // rather than the user's. Once it owns its name, the bus starts no other one.
        spawn(XFCONFD, {}, settings(), home_ / "xfconfd-stderr");
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!desktop::test::name_has_owner("org.xfce.Xfconf")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "xfconfd never came up";
            std::this_thread::sleep_for(50ms);
        }
    }

    fs::path panel_config() const { return home_ / "panel-config"; }
    std::vector<std::string> settings() const {
        return {"XDG_CONFIG_HOME=" + panel_config().string()};
    }

    // Starts the panel; answers once its notification area serves the watcher.
    pid_t start_panel() {
        pid_t panel =
            spawn(XFCE4_PANEL, {"--disable-wm-check"}, settings(), home_ / "panel-stderr");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                if (desktop::test::host_registered()) {
                    return panel;
                }
            } catch (const std::runtime_error&) {
                // not there yet
            }
            std::this_thread::sleep_for(100ms);
        }
        ADD_FAILURE() << "the panel's notification area never came up";
        return panel;
    }

    void stop(pid_t pid) {
        kill(pid, SIGTERM);
        EXPECT_TRUE(exit_status(pid, 20s));
    }

    // Whether the panel's watcher lists the item the application serves.
    bool panel_lists(const RegisteredItem& item, std::chrono::milliseconds timeout) {
        const std::string name = item.bus_name + item.path;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            try {
                const std::vector<std::string> items = desktop::test::registered_items();
                if (std::ranges::find(items, name) != items.end()) {
                    return true;
                }
            } catch (const std::runtime_error&) {
                // the panel is still starting
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

// At login: the application starts hidden, the panel a moment later and then once more.
TEST_F(XfcePanel, ShowsTheIconOfAHiddenStartAndGetsItBackAfterARestart) {
    write_settings(true);
    pid_t app = launch({"--hidden"});
    auto item = desktop::test::served_item(app, 30s);
    ASSERT_TRUE(item);
    pid_t panel = start_panel();
    EXPECT_TRUE(panel_lists(*item, 30s)) << "the panel never took the item";
    std::this_thread::sleep_for(6s);  // past the wait for a host
    EXPECT_FALSE(window_shown()) << "the panel shows the icon: the window stays hidden";
    EXPECT_FALSE(wrote_no_tray_icon());

    stop(panel);
    panel = start_panel();
    EXPECT_TRUE(panel_lists(*item, 30s)) << "the restarted panel never got the item back";
    EXPECT_FALSE(exit_status(app, 0ms));
}
#endif

}  // namespace
