#pragma once
// Watches folders, each without its subfolders, and hands changed paths to a handler in
// debounced batches, on a thread of its own.
//
// A changed path is handed over once the debounce time has passed without a further change
// of it; a path whose changes go on for longer is handed over again every debounce time
// while they last. All paths handed over at one moment come in one batch, each once.
// Writing a file in place, writing another name and renaming it over the file, and
// deleting the file and creating it again all count as changes of its path. Files of
// subfolders and of unwatched folders are never reported.
//
// Dropping the watcher tells its thread to end and returns at once: it never waits for the
// thread, so it may be dropped while holding a lock that the handler takes. A batch that
// the thread is already handling still runs to its end; no batch starts after the drop.

#include <chrono>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace desktop {

enum class ChangeKind {
    Settled,  // quiet for the debounce time
    Ongoing,  // still changing after the debounce time
};

struct FolderChange {
    std::string path;  // the watched folder joined with the entry's name
    ChangeKind kind;

    bool operator==(const FolderChange&) const = default;
};

// Something the watcher missed or couldn't do, such as changes lost to an overflow.
struct WatchError {
    std::string message;
};

// One delivery: the changed paths, or what went wrong instead.
using WatchBatch = std::expected<std::vector<FolderChange>, std::vector<WatchError>>;

class FolderWatcher {
  public:
    using Handler = std::function<void(WatchBatch)>;

    virtual ~FolderWatcher() = default;

    // Starts watching the entries of one folder (symbolic links followed). Fails when the
    // folder can't be watched; the folders watched before stay watched.
    virtual std::expected<void, std::string> watch(const std::string& folder) = 0;

    // Ready once the watcher's thread has ended, which it does after the watcher is
    // dropped. For tearing down what the handler uses; never wait for it while holding
    // something the handler needs.
    virtual std::shared_future<void> ended() const = 0;
};

// A running watcher with its thread, or why it couldn't start.
std::expected<std::unique_ptr<FolderWatcher>, std::string> make_folder_watcher(
    std::chrono::milliseconds debounce, FolderWatcher::Handler handler);

}  // namespace desktop
