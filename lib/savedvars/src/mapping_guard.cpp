#include "mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace savedvars::mapping_guard {
namespace {

// Only atomics of plain words: the handler reads them at any moment.
struct Watched {
    // Held by one watch from `watch` to `unwatch`; only its holder writes the range.
    std::atomic<bool> taken{false};
    // Odd while the range changes. The handler takes a range only between two reads of the
    // same even version, so never the start of one watch with the end of the next.
    std::atomic<std::uint64_t> version{0};
    std::atomic<std::uintptr_t> begin{0};  // 0: none
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::uintptr_t> missing{0};  // the first missing page, 0: none
};

// A handful of files are read at once; more than this falls back to copying.
constexpr std::size_t kWatched = 64;
std::array<Watched, kWatched> watched;
// Set before the handler goes in place; several threads may read files while it is set.
std::atomic<std::uintptr_t> page_bytes{4096};
// The handler that was in place before ours, written once before ours goes in place, so
// that a fault not ours, even one at the moment ours goes in, finds it.
struct sigaction previous_action {};
std::atomic<bool> installed{false};
std::mutex installing;

void write_range(Watched& entry, std::uintptr_t begin, std::uintptr_t end) {
    const std::uint64_t version = entry.version.load(std::memory_order_relaxed);
    entry.version.store(version + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    entry.begin.store(begin, std::memory_order_relaxed);
    entry.end.store(end, std::memory_order_relaxed);
    entry.version.store(version + 2, std::memory_order_release);
}

// False while the range changes. A range that changes can't be the faulting thread's
// own: a thread watches and unwatches its mapping only while it doesn't read it.
bool read_range(const Watched& entry, std::uintptr_t& begin, std::uintptr_t& end) {
    const std::uint64_t version = entry.version.load(std::memory_order_acquire);
    if (version % 2 != 0) {
        return false;
    }
    begin = entry.begin.load(std::memory_order_relaxed);
    end = entry.end.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    return entry.version.load(std::memory_order_relaxed) == version;
}

// What would have happened without the guard. A handler that was there before is called as
// the system would have called it, and the guard stays in place. Otherwise the default
// action takes the guard's place, and ends the process when the fault comes back or the
// sent signal is raised again; a sent signal that was ignored stays ignored.
void hand_on(int signal, siginfo_t* info, void* context) {
    const struct sigaction& previous = previous_action;
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        sigset_t blocked;
        pthread_sigmask(SIG_BLOCK, &previous.sa_mask, &blocked);
        if ((previous.sa_flags & SA_SIGINFO) != 0) {
            previous.sa_sigaction(signal, info, context);
        } else {
            previous.sa_handler(signal);
        }
        pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
        return;
    }
    const bool sent = info->si_code <= 0;  // by kill() and the like, not by a fault
    if (sent && previous.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGBUS, &fallback, nullptr);
    if (sent) {
        raise(signal);  // comes once this handler returns
    }
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    // Only a fault that the kernel raised has an address; a signal sent by kill() or
    // sigqueue() carries the sender's pid where the address would be.
    if (info->si_code <= 0) {
        hand_on(signal, info, context);
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watched& entry : watched) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        if (!read_range(entry, begin, end) || begin == 0 || address < begin || address >= end) {
            continue;
        }
        const std::uintptr_t page = address & ~(page_bytes.load(std::memory_order_relaxed) - 1);
        void* zeros = mmap(reinterpret_cast<void*>(page), end - page, PROT_READ,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (zeros == MAP_FAILED) {
            break;
        }
        std::uintptr_t none = 0;
        entry.missing.compare_exchange_strong(none, page, std::memory_order_acq_rel);
        return;
    }
    hand_on(signal, info, context);
}

bool same_handler(const struct sigaction& a, const struct sigaction& b) {
    const bool info = (a.sa_flags & SA_SIGINFO) != 0;
    if (info != ((b.sa_flags & SA_SIGINFO) != 0)) {
        return false;
    }
    return info ? a.sa_sigaction == b.sa_sigaction : a.sa_handler == b.sa_handler;
}

bool handler_in_place() {
    struct sigaction current {};
    sigaction(SIGBUS, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_bus_error;
}

// Once per process. Should another handler take bus errors later (a library may), ours is
// not put back on top of it: that one may hand faults on to ours, which would hand them back.
// Files are then read instead of mapped.
bool install() {
    if (!installed.load(std::memory_order_acquire)) {
        const std::lock_guard lock(installing);
        if (!installed.load(std::memory_order_relaxed)) {
            const long size = sysconf(_SC_PAGESIZE);
            if (size > 0) {
                page_bytes.store(static_cast<std::uintptr_t>(size), std::memory_order_relaxed);
            }
            sigaction(SIGBUS, nullptr, &previous_action);
            struct sigaction action {};
            action.sa_sigaction = on_bus_error;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            struct sigaction replaced {};
            sigaction(SIGBUS, &action, &replaced);
            if (!same_handler(replaced, previous_action)) {
                // Another thread put its handler in place between the two calls: it stays,
                // and files are read instead.
                sigaction(SIGBUS, &replaced, nullptr);
            }
            installed.store(true, std::memory_order_release);
        }
    }
    return handler_in_place();
}

}  // namespace

std::optional<int> watch(const char* begin, std::size_t bytes) {
    if (!install()) {
        return std::nullopt;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    // Up to the end of the last page: its bytes past the file read as zeros but fault like
    // the rest once the file is cut.
    const std::uintptr_t page = page_bytes.load(std::memory_order_relaxed);
    const std::uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
    for (std::size_t i = 0; i < kWatched; ++i) {
        bool free = false;
        if (watched[i].taken.compare_exchange_strong(free, true, std::memory_order_acq_rel)) {
            watched[i].missing.store(0, std::memory_order_relaxed);
            write_range(watched[i], start, end);
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void unwatch(int ticket) {
    Watched& entry = watched[static_cast<std::size_t>(ticket)];
    write_range(entry, 0, 0);
    entry.taken.store(false, std::memory_order_release);
}

std::optional<std::size_t> missing_from(int ticket) {
    const Watched& entry = watched[static_cast<std::size_t>(ticket)];
    const std::uintptr_t missing = entry.missing.load(std::memory_order_acquire);
    if (missing == 0) {
        return std::nullopt;
    }
    return missing - entry.begin.load(std::memory_order_relaxed);
}

}  // namespace savedvars::mapping_guard
