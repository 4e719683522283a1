// The folder watcher on Linux: one inotify instance per watcher, read by the watcher's own
// thread, which also runs the debounce rule and calls the handler.

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "change_debouncer.h"
#include "desktop/folder_watcher.h"

namespace desktop {
namespace {

using Clock = ChangeDebouncer::Clock;

// Every way a file's contents or its name can change, and the folder itself going away.
constexpr std::uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE |
                                     IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

std::string system_message(int error) {
    return std::error_code(error, std::generic_category()).message();
}

std::string join(const std::string& folder, const char* name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// What the watcher and its thread share; the thread keeps it alive after the watcher is
// dropped, until it has ended.
struct Shared {
    int inotify_fd = -1;
    int wake_fd = -1;
    Clock::duration debounce;
    FolderWatcher::Handler handler;
    std::atomic<bool> stopping = false;
    std::mutex folders_mutex;
    std::map<int, std::string> folders;  // by watch descriptor
    std::promise<void> ended;

    ~Shared() {
        if (inotify_fd >= 0)
            ::close(inotify_fd);
        if (wake_fd >= 0)
            ::close(wake_fd);
    }

    void deliver(WatchBatch batch) {
        if (stopping.load())
            return;
        try {
            handler(std::move(batch));
        } catch (...) {
            // The handler's own failure ends nothing here: the next batch is handled again.
        }
    }
};

class InotifyWatcher final : public FolderWatcher {
  public:
    InotifyWatcher(std::shared_ptr<Shared> shared, std::shared_future<void> ended)
        : shared_(std::move(shared)), ended_(std::move(ended)) {}

    ~InotifyWatcher() override {
        shared_->stopping.store(true);
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(shared_->wake_fd, &one, sizeof one);
    }

    std::expected<void, std::string> watch(const std::string& folder) override {
        std::lock_guard lock(shared_->folders_mutex);
        const int descriptor = ::inotify_add_watch(shared_->inotify_fd, folder.c_str(), kWatchMask);
        if (descriptor < 0)
            return std::unexpected("Couldn't watch " + folder + ": " + system_message(errno));
        shared_->folders[descriptor] = folder;
        return {};
    }

    std::shared_future<void> ended() const override { return ended_; }

  private:
    std::shared_ptr<Shared> shared_;
    std::shared_future<void> ended_;
};

// Reads every queued event, noting changed files and collecting what was lost.
void read_events(Shared& shared, ChangeDebouncer& debouncer, std::vector<WatchError>& errors) {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t length = ::read(shared.inotify_fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0) {
            if (length < 0 && errno != EAGAIN)
                errors.push_back({"Couldn't read folder changes: " + system_message(errno)});
            return;
        }
        const auto now = Clock::now();
        std::lock_guard lock(shared.folders_mutex);
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                errors.push_back({"Too many changes at once: some were missed."});
                continue;
            }
            auto folder = shared.folders.find(event->wd);
            if (folder == shared.folders.end())
                continue;
            if (event->mask & IN_IGNORED) {
                shared.folders.erase(folder);
                continue;
            }
            if (event->mask & IN_MOVE_SELF) {
                // Its entries no longer live under the path it was watched as.
                ::inotify_rm_watch(shared.inotify_fd, event->wd);
                shared.folders.erase(folder);
                continue;
            }
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            debouncer.note(join(folder->second, event->name), now);
        }
    }
}

int poll_timeout(std::optional<Clock::time_point> next_look) {
    if (!next_look)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next_look - Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

void run(std::shared_ptr<Shared> shared) {
    ChangeDebouncer debouncer(shared->debounce);
    // How often pending paths are looked at: files written together come in one batch, a
    // quarter of the debounce time late at most.
    const auto look_period =
        std::max<Clock::duration>(shared->debounce / 4, std::chrono::milliseconds(1));
    std::optional<Clock::time_point> next_look;
    while (!shared->stopping.load()) {
        pollfd fds[2] = {{shared->inotify_fd, POLLIN, 0}, {shared->wake_fd, POLLIN, 0}};
        if (::poll(fds, 2, poll_timeout(next_look)) < 0 && errno != EINTR) {
            shared->deliver(std::unexpected(std::vector<WatchError>{
                {"Couldn't wait for folder changes: " + system_message(errno)}}));
            break;
        }
        if (shared->stopping.load())
            break;
        std::vector<WatchError> errors;
        if (fds[0].revents & POLLIN)
            read_events(*shared, debouncer, errors);
        if (!errors.empty())
            shared->deliver(std::unexpected(std::move(errors)));
        const auto now = Clock::now();
        if (!next_look && !debouncer.empty())
            next_look = now + look_period;
        if (!next_look || now < *next_look)
            continue;
        auto due = debouncer.take(now);
        next_look.reset();
        if (!debouncer.empty())
            next_look = now + look_period;
        if (!due.empty())
            shared->deliver(std::move(due));
    }
    // Nothing of the handler may outlive the promise: whoever waits for it may then drop
    // what the handler refers to.
    shared->handler = nullptr;
    shared->ended.set_value();
}

}  // namespace

std::expected<std::unique_ptr<FolderWatcher>, std::string> make_folder_watcher(
    std::chrono::milliseconds debounce, FolderWatcher::Handler handler) {
    auto shared = std::make_shared<Shared>();
    shared->debounce = debounce;
    shared->handler = std::move(handler);
    shared->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (shared->inotify_fd < 0)
        return std::unexpected("Couldn't start watching folders: " + system_message(errno));
    shared->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (shared->wake_fd < 0)
        return std::unexpected("Couldn't start watching folders: " + system_message(errno));
    std::shared_future<void> ended = shared->ended.get_future().share();
    try {
        std::thread(run, shared).detach();
    } catch (const std::system_error& error) {
        return std::unexpected("Couldn't start watching folders: " + std::string(error.what()));
    }
    return std::make_unique<InotifyWatcher>(std::move(shared), std::move(ended));
}

}  // namespace desktop
