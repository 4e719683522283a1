#pragma once
// The debounce rule of the folder watcher, apart from any clock or thread: changes are
// noted as they come and taken at the watcher's regular looks.
//
// A path is taken as settled once the debounce time has passed since its latest change.
// A path whose changes have gone on for the debounce time without such a pause is taken as
// ongoing, and again each time they have gone on for another debounce time; a burst
// shorter than that is taken once, when it has settled.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "desktop/folder_watcher.h"

namespace desktop {

class ChangeDebouncer {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ChangeDebouncer(Clock::duration debounce) : debounce_(debounce) {}

    void note(const std::string& path, Clock::time_point now);

    // The paths due at `now`, in path order, each once; settled ones are forgotten.
    std::vector<FolderChange> take(Clock::time_point now);

    bool empty() const { return pending_.empty(); }

  private:
    struct Pending {
        Clock::time_point since;  // first change, or where the last ongoing span ended
        Clock::time_point latest;
    };

    Clock::duration debounce_;
    std::map<std::string, Pending> pending_;
};

}  // namespace desktop
