/*
 * Runs posted tasks on a fixed number of Boost.Asio pool threads. The destructor stops the pool,
 * so queued tasks may never run, then joins its threads.
 */
#include "desktop/worker_pool.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

namespace desktop {

struct WorkerPool::Impl {
    explicit Impl(std::size_t threads) : pool(threads) {}
    boost::asio::thread_pool pool;
};

WorkerPool::WorkerPool(std::size_t threads) : impl_(std::make_unique<Impl>(threads)) {}

WorkerPool::~WorkerPool() {
    impl_->pool.stop();
    impl_->pool.join();
}

void WorkerPool::post(std::function<void()> task) {
    boost::asio::post(impl_->pool, std::move(task));
}

}  // namespace desktop
