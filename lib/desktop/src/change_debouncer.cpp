#include "change_debouncer.h"

namespace desktop {

void ChangeDebouncer::note(const std::string& path, Clock::time_point now) {
    auto [it, inserted] = pending_.try_emplace(path, Pending{now, now});
    if (!inserted)
        it->second.latest = now;
}

std::vector<FolderChange> ChangeDebouncer::take(Clock::time_point now) {
    std::vector<FolderChange> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
        Pending& pending = it->second;
        if (now - pending.latest >= debounce_) {
            due.push_back({it->first, ChangeKind::Settled});
            it = pending_.erase(it);
            continue;
        }
        if (const auto spans = (pending.latest - pending.since) / debounce_; spans > 0) {
            due.push_back({it->first, ChangeKind::Ongoing});
            // The next span starts where the last whole one ended, so a file that keeps
            // changing is handed over every debounce time, however often the watcher looks.
            pending.since += spans * debounce_;
        }
        ++it;
    }
    return due;
}

}  // namespace desktop
