/*
 * Runs the task on its own thread at once and then after each interval until destroyed; the
 * destructor requests stop, which ends the wait early, and joins, so a task in progress finishes
 * first.
 */
#include "app/periodic.h"

namespace app {

Periodic::Periodic(std::chrono::milliseconds interval, std::function<void()> task)
    : thread_([this, interval, task = std::move(task)](std::stop_token stop) {
          while (!stop.stop_requested()) {
              task();
              std::unique_lock lock(mutex_);
              // The predicate is never true, so the wait ends only on timeout or a stop request.
              wake_.wait_for(lock, stop, interval, [] { return false; });
          }
      }) {}

Periodic::~Periodic() {
    thread_.request_stop();
    thread_.join();
}

}  // namespace app
