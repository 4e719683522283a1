#include "savedvars/document.h"

#include "arena.h"

namespace savedvars {

Document::Document() = default;

// A copy's tables go to the heap, so it needs no arena of its own.
Document::Document(const Document& other) : assignments(other.assignments) {}

Document::Document(Document&& other) noexcept = default;

Document& Document::operator=(const Document& other) {
    if (this != &other) {
        assignments = other.assignments;
        arena_.reset();
    }
    return *this;
}

// The old values go before the arena that holds them.
Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        assignments = std::move(other.assignments);
        arena_ = std::move(other.arena_);
    }
    return *this;
}

Document::~Document() {
    assignments.clear();
}

const Value* Document::get(std::string_view name) const {
    for (auto it = assignments.rbegin(); it != assignments.rend(); ++it) {
        if (it->first == name) {
            return &it->second;
        }
    }
    return nullptr;
}

}  // namespace savedvars
