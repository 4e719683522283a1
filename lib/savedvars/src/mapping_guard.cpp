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
    std::atomic<std::uintptr_t> begin{0};  // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::uintptr_t> missing{0};  // the first missing page, 0: none
};

// A handful of files are read at once; more than this falls back to copying.
constexpr std::size_t kWatched = 64;
std::array<Watched, kWatched> watched;
// Set before the handler goes in place; several threads may read files while it is set.
std::atomic<std::uintptr_t> page_bytes{4096};
struct sigaction previous_action {};
std::mutex installing;

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (Watched& entry : watched) {
        const std::uintptr_t begin = entry.begin.load(std::memory_order_acquire);
        const std::uintptr_t end = entry.end.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= end) {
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
    // Not a watched mapping: the fault comes back at once and goes to the old handler.
    sigaction(SIGBUS, &previous_action, nullptr);
    (void)signal;
    (void)context;
}

bool handler_in_place() {
    struct sigaction current {};
    sigaction(SIGBUS, nullptr, &current);
    return (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == on_bus_error;
}

// Checked at every watch: a library (a script engine, say) may put its own handler in
// place after ours; ours then goes on top and hands it what isn't ours.
void install() {
    if (handler_in_place()) {
        return;
    }
    const std::lock_guard lock(installing);
    if (handler_in_place()) {
        return;
    }
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0) {
        page_bytes.store(static_cast<std::uintptr_t>(size), std::memory_order_relaxed);
    }
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

std::optional<int> watch(const char* begin, std::size_t bytes) {
    install();
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    for (std::size_t i = 0; i < kWatched; ++i) {
        std::uintptr_t free = 0;
        if (watched[i].begin.compare_exchange_strong(free, start, std::memory_order_acq_rel)) {
            watched[i].missing.store(0, std::memory_order_relaxed);
            // Up to the end of the last page: its bytes past the file read as zeros but
            // fault like the rest once the file is cut.
            const std::uintptr_t page = page_bytes.load(std::memory_order_relaxed);
            const std::uintptr_t end = (start + bytes + page - 1) & ~(page - 1);
            watched[i].end.store(end, std::memory_order_release);
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

void unwatch(int ticket) {
    Watched& entry = watched[static_cast<std::size_t>(ticket)];
    entry.end.store(0, std::memory_order_release);
    entry.begin.store(0, std::memory_order_release);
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
