#pragma once
// A task run again and again on a thread of its own: the first run at once, then one every
// `interval` after the previous run ended. Destroying it stops the thread, waiting for a
// run in progress.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

class Periodic {
  public:
    Periodic(std::chrono::milliseconds interval, std::function<void()> task);
    ~Periodic();
    Periodic(const Periodic&) = delete;
    Periodic& operator=(const Periodic&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;
};

}  // namespace app
