#pragma once
// The threads that run the asynchronous commands (a Boost.Asio thread pool).
// Destroying the pool waits for the tasks that are running; queued ones are dropped.

#include <cstddef>
#include <functional>
#include <memory>

namespace desktop {

class WorkerPool {
  public:
    explicit WorkerPool(std::size_t threads = 8);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(std::function<void()> task);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace desktop
