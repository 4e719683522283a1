// Starts a program on the display and measures it: the time from exec until its window
// (found by title) first shows painted content, and the proportional set size of the
// program with all its descendant processes a while after the window was shown.
//
//   bench-app-probe TITLE IDLE_SECONDS PROGRAM [ARGUMENT...]
//
// Prints "start_ms <milliseconds>", "shown_ms <milliseconds>" (until the window was
// mapped) and "pss_kib <kibibytes>", then ends the program.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "viewable_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// Returning 0 replaces the default handler, which ends the process. A request on a window that has
// closed meanwhile then just fails, and painted sees a zero status or a null image.
int ignore_x_errors(Display*, XErrorEvent*) {
    return 0;
}

// Painted content: more than one colour anywhere in the window.
bool painted(Display* display, Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        return false;
    }
    // Captures the whole window on all planes. A window whose pixels all match the top-left one,
    // such as a cleared background, counts as not yet painted.
    XImage* image =
        XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        return false;
    }
    const unsigned long first = XGetPixel(image, 0, 0);
    bool varied = false;
    // Samples every second pixel in each direction and stops at the first difference, so a 760 by
    // 700 window costs at most 380 × 350 reads.
    for (int y = 0; y < image->height && !varied; y += 2) {
        for (int x = 0; x < image->width && !varied; x += 2) {
            varied = XGetPixel(image, x, y) != first;
        }
    }
    XDestroyImage(image);
    return varied;
}

// Maps each live pid to its parent pid by reading /proc; entries with a non-numeric name give atoi
// 0 and are skipped.
std::map<pid_t, pid_t> parents() {
    std::map<pid_t, pid_t> out;
    DIR* proc = opendir("/proc");
    while (dirent* entry = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name sits in parentheses and may itself contain ')' or spaces, so parsing
        // starts after the last ')'. The +2 skips that parenthesis and the following space,
        // leaving the state and then the parent.
        const auto close = text.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(text.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        out[pid] = parent;
    }
    if (proc != nullptr) {
        closedir(proc);
    }
    return out;
}

// Collects root and all its descendants from a single snapshot. It passes over the pid-ordered map
// until nothing new is added, because a grandchild with a lower pid than its parent is visited
// before that parent has joined the set.
std::set<pid_t> tree(pid_t root) {
    const auto parent_of = parents();
    std::set<pid_t> out{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parent_of) {
            if (out.contains(parent) && out.insert(pid).second) {
                grew = true;
            }
        }
    }
    return out;
}

// Reads the first Pss: value from smaps_rollup, in KiB; a process that has ended or can't be read
// counts as 0.
long pss_kib(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> value;
            return value;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s TITLE IDLE_SECONDS PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    const std::string title = argv[1];
    const int idle_seconds = std::atoi(argv[2]);
    XSetErrorHandler(ignore_x_errors);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }

    // Taken before fork, so both reported times include fork and exec.
    const auto started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The child gets its own process group, so kill(-child, ...) reaches every process that
        // stays in that group.
        setpgid(0, 0);
        execvp(argv[3], argv + 3);
        // A failed exec exits with 127, which the polling loop reports as the program ending
        // before painting.
        _exit(127);
    }
    const auto deadline = started + std::chrono::seconds(60);
    std::optional<Window> window;
    std::optional<Clock::time_point> shown;
    std::optional<Clock::time_point> first_paint;
    // Polls every 2 ms for up to 60 s. shown is set when the titled window is first found and
    // first_paint when it first holds more than one colour, which can happen in the same pass.
    while (Clock::now() < deadline && !first_paint) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "%s ended before painting\n", argv[3]);
            return 1;
        }
        if (!window) {
            window = desktop::test::viewable_window(display, DefaultRootWindow(display), title);
            if (window) {
                shown = Clock::now();
            }
        }
        if (window && painted(display, *window)) {
            first_paint = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!first_paint) {
        std::fprintf(stderr, "%s showed no painted window within 60 s\n", argv[3]);
        kill(-child, SIGKILL);
        return 1;
    }
    // The idle wait counts from when the window was shown, not from its first paint.
    std::this_thread::sleep_until(*shown + std::chrono::seconds(idle_seconds));
    long total = 0;
    for (pid_t pid : tree(child)) {
        total += pss_kib(pid);
    }
    const auto start_ms = std::chrono::duration<double, std::milli>(*first_paint - started).count();
    const auto shown_ms = std::chrono::duration<double, std::milli>(*shown - started).count();
    std::printf("start_ms %.1f\nshown_ms %.1f\npss_kib %ld\n", start_ms, shown_ms, total);

    kill(-child, SIGTERM);
    // Descendants are also signalled one by one in case any left the group; only the direct child
    // is reaped.
    for (pid_t pid : tree(child)) {
        kill(pid, SIGTERM);
    }
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    return 0;
}
