#pragma once
// A value with a mutex of its own: the only way to reach the value is through `lock`,
// whose guard holds the mutex until it goes out of scope. Keep guards short-lived and
// never hold one across a network request or a wait.

#include <mutex>
#include <utility>

namespace app {

template <class T>
class Locked {
  public:
    template <class... Args>
    explicit Locked(Args&&... args) : value_(std::forward<Args>(args)...) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <class V>
    class Guard {
      public:
        Guard(std::mutex& mutex, V& value) : lock_(mutex), value_(&value) {}
        V& operator*() const { return *value_; }
        V* operator->() const { return value_; }

      private:
        std::unique_lock<std::mutex> lock_;
        V* value_;
    };

    Guard<T> lock() { return Guard<T>(mutex_, value_); }
    Guard<const T> lock() const { return Guard<const T>(mutex_, value_); }

  private:
    mutable std::mutex mutex_;
    T value_;
};

}  // namespace app
