#include "savedvars/document.h"

#include "arena.h"

namespace savedvars {

Document::Document() = default;

// A copy's tables go to the heap, so it needs no arena of its own.
Document::Document(const Document& other) : assignments_(other.assignments_) {}

Document::Document(Document&& other) noexcept = default;

Document& Document::operator=(const Document& other) {
    if (this != &other) {
        assignments_ = other.assignments_;
        arena_.reset();
    }
    return *this;
}

// The old values go before the arena that holds them.
Document& Document::operator=(Document&& other) noexcept {
    if (this != &other) {
        assignments_ = std::move(other.assignments_);
        arena_ = std::move(other.arena_);
    }
    return *this;
}

// The arena's tables and texts, indexes included, go with the arena unvisited: a parsed
// file holds millions of them.
Document::~Document() {
    if (arena_) {
        for (Assignment& assignment : assignments_) {
            assignment.second.let_go_of_arena();
        }
    }
    assignments_.clear();
}

void Document::add(std::string name, Value value) {
    assignments_.emplace_back(std::move(name), std::move(value));
}

const Value* Document::get(std::string_view name) const {
    for (auto it = assignments_.rbegin(); it != assignments_.rend(); ++it) {
        if (it->first == name) {
            return &it->second;
        }
    }
    return nullptr;
}

}  // namespace savedvars
