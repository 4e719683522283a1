#include <cstdint>

#include "field_index.h"
#include "key_hash.h"
#include "savedvars/value.h"

namespace savedvars {

class Table::Index : public FieldIndex {
  public:
    Index(const Entries& entries, Arena* arena) : FieldIndex(arena), in_arena_(arena != nullptr) {
        build(entries);
    }
    // A copy is the heap's.
    Index(const Index& other) : FieldIndex(other) {}

    bool in_arena() const { return in_arena_; }

  private:
    bool in_arena_ = false;
};

void Table::IndexDeleter::operator()(Index* index) const noexcept {
    if (index->in_arena()) {
        index->~Index();
    } else {
        delete index;
    }
}

std::unique_ptr<Table::Index, Table::IndexDeleter> Table::make_index(const Entries& entries) {
    if (Arena* arena = entries.get_allocator().arena()) {
        void* place = arena_allocate(*arena, sizeof(Index), alignof(Index));
        return std::unique_ptr<Index, IndexDeleter>(new (place) Index(entries, arena));
    }
    return std::unique_ptr<Index, IndexDeleter>(new Index(entries, nullptr));
}

Table::Table() = default;

Table::Table(Entries distinct_entries) : entries_(std::move(distinct_entries)) {
    rebuild_index();
}

Table::Table(const Table& other) : entries_(other.entries_) {
    if (other.index_) {
        index_ = std::unique_ptr<Index, IndexDeleter>(new Index(*other.index_));
    }
}

Table& Table::operator=(const Table& other) {
    if (this != &other) {
        Table copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

bool Table::sequence_layout() const {
    return !index_ && entries_.size() > kScanLimit;
}

bool Table::holds_one_to_n() const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::int64_t* key = entries_[i].first.as_int();
        if (key == nullptr || *key != static_cast<std::int64_t>(i + 1)) {
            return false;
        }
    }
    return true;
}

template <typename Match>
std::optional<std::size_t> Table::find(std::size_t hash, Match&& match) const {
    if (index_) {
        return index_->find(hash,
                            [&](std::size_t position) { return match(entries_[position].first); });
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (match(entries_[i].first)) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Table::position_of_int(std::int64_t i) const {
    if (sequence_layout()) {
        if (i >= 1 && static_cast<std::uint64_t>(i) <= entries_.size()) {
            return static_cast<std::size_t>(i - 1);
        }
        return std::nullopt;
    }
    const std::size_t hash = index_ ? hash_int_key(i) : 0;
    return find(hash, [&](const Key& k) {
        const std::int64_t* n = k.as_int();
        return n != nullptr && *n == i;
    });
}

std::optional<std::size_t> Table::position_of(const Key& key) const {
    if (const std::int64_t* i = key.as_int()) {
        return position_of_int(*i);
    }
    if (sequence_layout()) {
        return std::nullopt;
    }
    // Scanning small tables needs no hash; only hash when the index will use it.
    const std::size_t hash = index_ ? key.hash() : 0;
    return find(hash, [&](const Key& k) { return k == key; });
}

void Table::rebuild_index() {
    if (entries_.size() > kScanLimit && !holds_one_to_n()) {
        index_ = make_index(entries_);
    } else {
        index_.reset();
    }
}

void Table::insert(Key key, Value value) {
    const std::optional<std::size_t> position = position_of(key);
    if (value.is_nil()) {
        if (position) {
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*position));
            rebuild_index();
        }
        return;
    }
    if (position) {
        entries_[*position].second = std::move(value);
        return;
    }
    const bool was_sequence = sequence_layout();
    const std::size_t hash = index_ ? key.hash() : 0;
    entries_.emplace_back(std::move(key), std::move(value));
    if (index_) {
        index_->add(hash, entries_.size() - 1);
    } else if (was_sequence) {
        // Only the next integer keeps the layout.
        const std::int64_t* next = entries_.back().first.as_int();
        if (next == nullptr || *next != static_cast<std::int64_t>(entries_.size())) {
            index_ = make_index(entries_);
        }
    } else if (entries_.size() > kScanLimit) {
        rebuild_index();
    }
}

const Value* Table::get(const Key& key) const {
    const std::optional<std::size_t> position = position_of(key);
    return position ? &entries_[*position].second : nullptr;
}

const Value* Table::get_int(std::int64_t i) const {
    const std::optional<std::size_t> position = position_of_int(i);
    return position ? &entries_[*position].second : nullptr;
}

const Value* Table::get_str(std::string_view name) const {
    if (sequence_layout()) {
        return nullptr;
    }
    const std::size_t hash = index_ ? hash_str_key(name) : 0;
    const std::optional<std::size_t> position = find(hash, [&](const Key& k) {
        const auto s = k.as_str();
        return s && *s == name;
    });
    return position ? &entries_[*position].second : nullptr;
}

std::optional<std::vector<const Value*>> Table::as_sequence() const {
    std::vector<const Value*> values;
    values.reserve(entries_.size());
    for (std::size_t i = 1; i <= entries_.size(); ++i) {
        // Parsed sequences usually hold key i at position i - 1.
        const std::int64_t* key = entries_[i - 1].first.as_int();
        const Value* value = key != nullptr && *key == static_cast<std::int64_t>(i)
                                 ? &entries_[i - 1].second
                                 : get_int(static_cast<std::int64_t>(i));
        if (value == nullptr) {
            return std::nullopt;
        }
        values.push_back(value);
    }
    return values;
}

}  // namespace savedvars
