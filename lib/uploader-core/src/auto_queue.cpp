/*
 * Collects changed paths into one batch and releases it after a quiet spell: add records paths and
 * change times, due_at derives the deadline, and take_due hands over the whole batch once it is
 * due, then resets.
 */
#include "uploader-core/auto_queue.h"

#include <algorithm>

namespace core {

AutoQueue::AutoQueue(std::chrono::seconds quiet_period, std::chrono::seconds longest_wait)
    : quiet_period_(quiet_period), longest_wait_(longest_wait) {}

// Empty adds are ignored so they can't push the deadline back; the first change time is set once
// per batch.
void AutoQueue::add(Paths paths, Instant now) {
    if (paths.empty())
        return;
    pending_.merge(paths);
    if (!first_change_)
        first_change_ = now;
    last_change_ = now;
}

std::optional<AutoQueue::Instant> AutoQueue::due_at() const {
    if (!last_change_ || !first_change_)
        return std::nullopt;
    // Whichever comes first of quiet_period after the last change and longest_wait after the
    // first: with 10 s and 60 s and changes at 0 s and 55 s, the batch is due at 60 s.
    return std::min(*last_change_ + quiet_period_, *first_change_ + longest_wait_);
}

std::vector<std::string> AutoQueue::take_due(
    Instant now, const std::function<bool(const std::string&)>& is_busy) {
    auto due = due_at();
    if (!due || now < *due)
        return {};
    // A busy path keeps the whole batch and its times, so a later call takes it as soon as nothing
    // is busy.
    if (std::ranges::any_of(pending_, is_busy))
        return {};
    std::vector<std::string> out;
    out.reserve(pending_.size());
    while (!pending_.empty())
        out.push_back(std::move(pending_.extract(pending_.begin()).value()));
    clear();
    return out;
}

void AutoQueue::clear() {
    pending_.clear();
    first_change_.reset();
    last_change_.reset();
}

}  // namespace core
