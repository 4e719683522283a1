// The executable on the test display: it opens the window "main" showing the page, and a
// second launch hands over to the running one and ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

// After the test library: Xlib's macros would clash with its names.
#include <X11/Xlib.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;

pid_t launch() {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(UPLOADER_EXECUTABLE), nullptr};
    EXPECT_EQ(posix_spawn(&pid, UPLOADER_EXECUTABLE, nullptr, nullptr, argv, environ), 0);
    return pid;
}

bool shows_window(Display* display, Window window, const char* title) {
    XWindowAttributes attributes;
    char* name = nullptr;
    attributes.map_state = IsUnmapped;
    bool found = XGetWindowAttributes(display, window, &attributes) &&
                 attributes.map_state == IsViewable && XFetchName(display, window, &name) && name &&
                 std::string(name) == title;
    if (name) {
        XFree(name);
    }
    if (found) {
        return true;
    }
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) {
        return false;
    }
    for (unsigned int i = 0; i < count && !found; ++i) {
        found = shows_window(display, children[i], title);
    }
    if (children) {
        XFree(children);
    }
    return found;
}

// Waits for the process to end; nothing when it is still running after `timeout`.
std::optional<int> exit_status(pid_t pid, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
}

// Other tests share the display, so a window may vanish between listing and asking about
// it; Xlib's default handler would end this process and leave the application running.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

TEST(Launch, ShowsTheWindowAndASecondLaunchHandsOver) {
    XSetErrorHandler(ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no display";
    pid_t first = launch();

    bool shown = false;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!shown && std::chrono::steady_clock::now() < deadline) {
        ASSERT_FALSE(exit_status(first, 200ms)) << "the application ended on its own";
        shown = shows_window(display, DefaultRootWindow(display), "Orvane Uploader");
    }
    EXPECT_TRUE(shown);

    pid_t second = launch();
    EXPECT_EQ(exit_status(second, 20s), 0);
    EXPECT_FALSE(exit_status(first, 500ms)) << "the first instance must keep running";

    kill(first, SIGTERM);
    exit_status(first, 10s);
    XCloseDisplay(display);
}

}  // namespace
