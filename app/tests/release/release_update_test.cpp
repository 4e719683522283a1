// A release from end to end, as a maintainer makes it and a user gets it. The release script
// builds a fresh copy of this source tree twice, at an older and a newer version, signed with
// a throwaway key and pointing at a feed on 127.0.0.1; the second build reuses the first's
// folder, so only what the version changes is compiled again. The older archive is unpacked
// into a home folder as the README tells users; that copy is started through its link in
// bin/, finds the newer release in the feed, and installs it when "Update and restart" is
// pressed (through the accessibility interface, as an assistive tool presses it); then the
// newer program runs from the same place.
#include <atspi/atspi.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "update-test/release_kit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using update_test::read_file;

constexpr const char* kOlder = "1.0.0";
constexpr const char* kNewer = "1.1.0";
const std::string kArchiveFolder = "lib/orvane-uploader";

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// The accessible named `label` in the role `role` below `node`, or null; the caller unrefs
// it.
AtspiAccessible* find_accessible(AtspiAccessible* node, std::string_view label, AtspiRole role,
                                 int depth = 0) {
    if (depth > 40) {
        return nullptr;
    }
    gchar* name = atspi_accessible_get_name(node, nullptr);
    const bool named = name != nullptr && label == name;
    g_free(name);
    if (named && atspi_accessible_get_role(node, nullptr) == role) {
        return ATSPI_ACCESSIBLE(g_object_ref(node));
    }
    const int children = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < children; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (child == nullptr) {
            continue;
        }
        AtspiAccessible* found = find_accessible(child, label, role, depth + 1);
        g_object_unref(child);
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

// Presses the button `label` of the running application named `application` once it shows.
bool press_button(std::string_view application, std::string_view label,
                  std::chrono::milliseconds timeout) {
    atspi_init();
    return wait_until(
        [&] {
            AtspiAccessible* desktop = atspi_get_desktop(0);
            // Nothing here runs a main loop for the bus's change signals: read afresh.
            atspi_accessible_clear_cache(desktop);
            AtspiAccessible* app = find_accessible(desktop, application, ATSPI_ROLE_APPLICATION);
            AtspiAccessible* button =
                app ? find_accessible(app, label, ATSPI_ROLE_PUSH_BUTTON) : nullptr;
            bool pressed = false;
            if (button != nullptr) {
                AtspiAction* action = atspi_accessible_get_action_iface(button);
                pressed = action != nullptr && atspi_action_do_action(action, 0, nullptr);
                if (action != nullptr) {
                    g_object_unref(action);
                }
                g_object_unref(button);
            }
            if (app != nullptr) {
                g_object_unref(app);
            }
            g_object_unref(desktop);
            return pressed;
        },
        timeout);
}

// The texts shown by the application named `application` that mention `word`, to tell why
// an update didn't happen.
std::string texts_with(std::string_view application, std::string_view word) {
    std::string found;
    auto visit = [&](auto& self, AtspiAccessible* node, int depth) -> void {
        if (depth > 40) {
            return;
        }
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            gchar* content = atspi_text_get_text(text, 0, -1, nullptr);
            if (content != nullptr && std::string_view(content).find(word) != std::string::npos) {
                found += std::string(content) + "\n";
            }
            g_free(content);
            g_object_unref(text);
        }
        const int children = atspi_accessible_get_child_count(node, nullptr);
        for (int i = 0; i < children; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr)) {
                self(self, child, depth + 1);
                g_object_unref(child);
            }
        }
    };
    AtspiAccessible* desktop = atspi_get_desktop(0);
    atspi_accessible_clear_cache(desktop);
    if (AtspiAccessible* app = find_accessible(desktop, application, ATSPI_ROLE_APPLICATION)) {
        visit(visit, app, 0);
        g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// The paths that differ between two snapshots.
std::vector<std::string> differences(const std::map<std::string, std::string>& left,
                                     const std::map<std::string, std::string>& right) {
    std::vector<std::string> paths;
    for (const auto& [path, what] : left) {
        auto other = right.find(path);
        if (other == right.end() || other->second != what) {
            paths.push_back(path);
        }
    }
    for (const auto& [path, what] : right) {
        if (!left.contains(path)) {
            paths.push_back(path);
        }
    }
    return paths;
}

// The objects a build compiled, from the steps Ninja prints.
std::vector<std::string> compiled_objects(const std::string& output) {
    std::vector<std::string> objects;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        for (std::string_view step : {"Building CXX object ", "Building C object "}) {
            if (const auto at = line.find(step); at != std::string::npos) {
                objects.push_back(line.substr(at + step.size()));
            }
        }
    }
    return objects;
}

// The processes running the executable at `path`.
std::vector<pid_t> processes_running(const fs::path& path) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code error;
        if (fs::read_symlink(entry.path() / "exe", error) == path) {
            found.push_back(std::stoi(name));
        }
    }
    return found;
}

class Release : public testing::Test {
  protected:
    void SetUp() override {
        // The newer program is started by the older one, which then ends: it becomes this
        // process's child, to be ended with the test.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        // Always the same place, so that a compiler cache (ccache) knows the compilations of
        // earlier runs; emptied first, so that each run starts from a clean clone.
        source_ = fs::path(UPLOADER_RELEASE_TEST_DIR) / "source";
        fs::remove_all(source_);
        fs::create_directories(source_);
        // The tree as a maintainer's clone has it, without build output.
        ASSERT_EQ(shell("tar -C " + quoted(UPLOADER_SOURCE_DIR) +
                        " --exclude=./build --exclude=./.git --exclude=./web-tests/node_modules"
                        " -cf - . | tar -C " +
                        quoted(source_) + " -xf -"),
                  0);
        home_ = folder_.path() / "home";
        prefix_ = home_ / ".local";
        fs::create_directories(prefix_);
    }

    void TearDown() override {
        // Whatever runs the installed program is this test's, started or restarted.
        for (pid_t pid : processes_running(prefix_ / kArchiveFolder / "orvane-uploader")) {
            if (std::ranges::find(running_, pid) == running_.end()) {
                running_.push_back(pid);
            }
        }
        for (pid_t pid : running_) {
            kill(pid, SIGTERM);
            exit_status(pid, 10s);
        }
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    fs::path log() const { return folder_.path() / "log"; }

    int shell(const std::string& command) {
        const int status =
            std::system(("{ " + command + "; } >>" + quoted(log()) + " 2>&1").c_str());
        if (status != 0) {
            ADD_FAILURE() << command << "\n" << read_file(log());
        }
        return status;
    }

    // Makes a release with the script, as `./dev release VERSION` does; its folder. What its
    // build compiled goes to `compiled_`.
    fs::path release(const std::string& version, const std::string& notes) {
        const std::size_t logged = read_file(log()).size();
        const std::string environment =
            "ORVANE_RELEASE_KEY=" + quoted(folder_.path() / "keys" / "key.secret") +
            " ORVANE_RELEASE_PUBKEY=" + quoted(folder_.path() / "keys" / "key.pub") +
            " ORVANE_UPDATE_FEED=" + quoted(fs::path(server_.url("/uploader/latest.json")));
        EXPECT_EQ(shell(environment + " " + quoted(source_ / "scripts" / "release") + " " +
                        version + " --notes '" + notes + "'"),
                  0);
        compiled_ = compiled_objects(read_file(log()).substr(logged));
        return source_ / "build" / "releases" / version;
    }

    fs::path archive_in(const fs::path& release_folder, const std::string& version) {
        return release_folder /
               ("orvane-uploader-" + version + "-" + UPLOADER_PLATFORM + ".tar.gz");
    }

    // Starts the installed program through its link in bin/, with that folder on PATH.
    pid_t start_installed() {
        std::vector<std::string> env{"HOME=" + home_.string(),
                                     "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
                                     "XDG_DATA_HOME=" + (prefix_ / "share").string(),
                                     "PATH=" + (prefix_ / "bin").string() + ":/usr/bin:/bin"};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view text(*entry);
            if (!text.starts_with("HOME=") && !text.starts_with("XDG_CONFIG_HOME=") &&
                !text.starts_with("XDG_DATA_HOME=") && !text.starts_with("PATH=")) {
                env.emplace_back(text);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = "orvane-uploader";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        const std::string errors = (folder_.path() / "stderr").string();
        posix_spawn_file_actions_addopen(&files, 2, errors.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        pid_t pid = 0;
        const std::string path = (prefix_ / "bin" / program).string();
        EXPECT_EQ(posix_spawn(&pid, path.c_str(), &files, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        running_.push_back(pid);
        return pid;
    }

    std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds timeout) {
        std::optional<int> status;
        wait_until(
            [&] {
                int raw = 0;
                if (waitpid(pid, &raw, WNOHANG) != pid) {
                    return false;
                }
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                std::erase(running_, pid);
                return true;
            },
            timeout);
        return status;
    }

    update_test::TempFolder folder_;
    update_test::ReleaseServer server_;
    update_test::MinisignKeys keys_{make_keys_folder()};
    fs::path source_;
    fs::path home_;
    fs::path prefix_;
    std::vector<pid_t> running_;         // this process's children
    std::vector<std::string> compiled_;  // by the last release's build

  private:
    fs::path make_keys_folder() {
        fs::create_directories(folder_.path() / "keys");
        return folder_.path() / "keys";
    }
};

TEST_F(Release, AnInstalledReleaseUpdatesItselfToTheNextOne) {
    const fs::path older = release(kOlder, "The first one.");
    ASSERT_TRUE(fs::exists(archive_in(older, kOlder)));
    ASSERT_FALSE(compiled_.empty()) << "the release's build printed no compilations";
    // Unpacking it touches no shared folder of the prefix (bin, share/applications, …): it
    // holds folders only inside the application's own.
    const fs::path listing = folder_.path() / "listing";
    ASSERT_EQ(shell("tar -tzf " + quoted(archive_in(older, kOlder)) + " >" + quoted(listing)), 0);
    std::istringstream names(read_file(listing));
    for (std::string name; std::getline(names, name);) {
        EXPECT_TRUE(name.starts_with(kArchiveFolder + "/") || !name.ends_with("/")) << name;
    }
    ASSERT_EQ(shell("tar -xzf " + quoted(archive_in(older, kOlder)) + " -C " + quoted(prefix_)), 0);

    const fs::path newer = release(kNewer, "Faster uploads.");
    // The newer release reuses the older one's build: only what reads the version is compiled
    // again.
    EXPECT_EQ(compiled_,
              std::vector<std::string>{"app/web/CMakeFiles/app-web.dir/src/config.cpp.o"});
    const std::string archive_name = archive_in(newer, kNewer).filename();
    server_.serve("/uploader/latest.json", 200, read_file(newer / "latest.json"),
                  "application/json");
    server_.serve("/uploader/" + archive_name, 200, read_file(archive_in(newer, kNewer)));

    const fs::path executable = fs::canonical(prefix_ / kArchiveFolder / "orvane-uploader");
    const pid_t older_process = start_installed();
    ASSERT_TRUE(wait_until([&] { return server_.requests("/uploader/latest.json") > 0; }, 60s))
        << "the installed program never checked the feed\n"
        << read_file(folder_.path() / "stderr");
    ASSERT_TRUE(press_button("com.orvane.uploader", "Update and restart", 60s))
        << "the page never offered the update\n"
        << read_file(folder_.path() / "stderr");

    ASSERT_EQ(exit_status(older_process, 60s), 0)
        << "the older program must end for the newer\n"
        << texts_with("com.orvane.uploader", "update") << read_file(folder_.path() / "stderr");
    EXPECT_EQ(server_.requests("/uploader/" + archive_name), 1);
    EXPECT_EQ(differences(update_test::snapshot(prefix_ / kArchiveFolder),
                          update_test::snapshot(newer / "tree" / kArchiveFolder)),
              std::vector<std::string>{});

    // The newer program runs from the same place, and checks the feed in its turn.
    std::vector<pid_t> running;
    ASSERT_TRUE(wait_until(
        [&] {
            running = processes_running(executable);
            return !running.empty();
        },
        30s))
        << "nothing runs " << executable << "\n"
        << read_file(folder_.path() / "stderr");
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(read_file("/proc/" + std::to_string(running[0]) + "/exe"),
              read_file(newer / "tree" / kArchiveFolder / "orvane-uploader"));
    EXPECT_TRUE(wait_until([&] { return server_.requests("/uploader/latest.json") > 1; }, 60s));

    // The links outside the application's folder still lead into it.
    for (const char* link :
         {"bin/orvane-uploader", "share/applications/com.orvane.uploader.desktop",
          "share/icons/hicolor/256x256/apps/com.orvane.uploader.png"}) {
        EXPECT_TRUE(fs::is_symlink(prefix_ / link)) << link;
        EXPECT_TRUE(fs::is_regular_file(prefix_ / link)) << link;
    }
}

}  // namespace
