#pragma once
// The files waiting for an automatic upload, and when they become due.
//
// A batch of changed files is due once no further change has come for the quiet period
// (180 s), but never later than the longest wait (900 s) after the first change, so files
// that keep changing are still uploaded. The queue has no clock, lock or thread: every
// operation is given the current reading of the monotonic clock, and the caller keeps the
// queue under a mutex. Paths are kept sorted and once each, in the order of path_order.h.

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "uploader-core/path_order.h"

namespace core {

class AutoQueue {
  public:
    using Clock = std::chrono::steady_clock;
    using Instant = Clock::time_point;
    using Paths = std::set<std::string, PathLess>;

    explicit AutoQueue(std::chrono::seconds quiet_period = std::chrono::seconds(180),
                       std::chrono::seconds longest_wait = std::chrono::seconds(900));

    // Records a batch of changed files at `now`; an empty batch changes nothing. A file
    // that is already waiting stays once, but its change still postpones the upload.
    void add(Paths paths, Instant now);

    // When the waiting files become due; none while nothing waits.
    std::optional<Instant> due_at() const;

    // All waiting files, in path order, once the queue is due at `now` and none of them is
    // busy; the queue is then empty. Otherwise nothing, and the queue stays as it was.
    std::vector<std::string> take_due(Instant now,
                                      const std::function<bool(const std::string&)>& is_busy);

    // Forgets every waiting file.
    void clear();

    const Paths& pending() const { return pending_; }

  private:
    std::chrono::seconds quiet_period_;
    std::chrono::seconds longest_wait_;
    Paths pending_;
    std::optional<Instant> first_change_;
    std::optional<Instant> last_change_;
};

}  // namespace core
