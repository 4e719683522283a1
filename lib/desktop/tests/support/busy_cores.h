#pragma once
// Keeps every core this process may use busy while it lives, as on a loaded machine: one
// spinning thread per core (as many as `nproc` counts).

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace desktop::test {

class BusyCores {
  public:
    BusyCores() {
        cpu_set_t cores;
        const int count = sched_getaffinity(0, sizeof(cores), &cores) == 0
                              ? CPU_COUNT(&cores)
                              : static_cast<int>(std::thread::hardware_concurrency());
        for (int i = 0; i < std::max(count, 1); ++i) {
            threads_.emplace_back([this] {
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~BusyCores() {
        stop_ = true;
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace desktop::test
