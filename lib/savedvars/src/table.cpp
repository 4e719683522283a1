/*
 * Keeps a table's keys and values in two parallel arrays of the same capacity, where position p
 * holds one entry, and looks keys up in one of four ways. Keys exactly 1..n with no index are
 * found by arithmetic, sorted integer keys by binary search, tables past kScanLimit with other
 * keys through a FieldIndex of positions, and small tables by a linear scan. Every change to the
 * entries (insert, erase) first calls `own_storage`, so a table that shares a document's storage
 * is copied before it is touched. After a change, `rebuild_index` or `FieldIndex::add` brings the
 * index back into line with the new positions.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

#include "field_index.h"
#include "key_hash.h"
#include "savedvars/value.h"

namespace savedvars {

// Copies entry by entry into storage of its own, even when `other` lives in a document, then picks
// a layout anew; if any step throws, the entries made so far are freed before rethrowing.
Table::Table(const Table& other) {
    try {
        reserve(other.size_);
        for (std::size_t i = 0; i < other.size_; ++i) {
            append(Key(other.keys_[i]), Value(other.values_[i]));
        }
        rebuild_index();
    } catch (...) {
        release();
        throw;
    }
}

Table& Table::operator=(const Table& other) {
    if (this != &other) {
        // Copying first and then moving keeps `*this` unchanged if the copy throws.
        Table copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Takes the pointers over, leaving `other` empty but still destructible.
Table::Table(Table&& other) noexcept
    : keys_(other.keys_),
      values_(other.values_),
      index_(other.index_),
      size_(other.size_),
      capacity_(other.capacity_) {
    other.keys_ = nullptr;
    other.values_ = nullptr;
    other.index_ = nullptr;
    other.size_ = 0;
    other.capacity_ = 0;
}

Table& Table::operator=(Table&& other) noexcept {
    if (this != &other) {
        // `release` empties `*this` first, so the swaps leave `other` empty.
        release();
        std::swap(keys_, other.keys_);
        std::swap(values_, other.values_);
        std::swap(index_, other.index_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }
    return *this;
}

Table::~Table() {
    release();
}

// A document's table only points into shared storage, so only an owned table destroys and frees
// its entries and index; either way the table ends up empty.
void Table::release() noexcept {
    if (!in_document()) {
        std::destroy_n(keys_, size_);
        std::destroy_n(values_, size_);
        std::allocator<Key>().deallocate(keys_, capacity_);
        std::allocator<Value>().deallocate(values_, capacity_);
        delete index_;
    }
    keys_ = nullptr;
    values_ = nullptr;
    index_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

// No index, many keys and not the sorted-integer layout: the keys are 1..n, so key i sits at
// position i - 1.
bool Table::sequence_layout() const {
    return index_ == nullptr && size_ > kScanLimit && !ascending_ints_layout();
}

// True when every key is an integer and each is strictly greater than the one before; an empty
// span also yields true.
bool Table::ascending_ints(std::span<const Key> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int64_t* key = keys[i].as_int();
        if (key == nullptr || (i > 0 && *keys[i - 1].as_int() >= *key)) {
            return false;
        }
    }
    return true;
}

// Needs every key to be an integer in ascending order: for keys 3, 7, 9 and i = 7, the partition
// point is position 1, which holds 7, so 1 is returned; for i = 8 it lands on 9 and yields
// nullopt.
std::optional<std::size_t> Table::binary_search(std::int64_t i) const {
    const Key* found = std::partition_point(keys_, keys_ + size_,
                                            [i](const Key& key) { return *key.as_int() < i; });
    if (found != keys_ + size_ && *found->as_int() == i) {
        return static_cast<std::size_t>(found - keys_);
    }
    return std::nullopt;
}

// True only when key p is the integer p + 1 at every position; an empty span yields true.
bool Table::holds_one_to_n(std::span<const Key> keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::int64_t* key = keys[i].as_int();
        if (key == nullptr || *key != static_cast<std::int64_t>(i + 1)) {
            return false;
        }
    }
    return true;
}

// With an index the hash narrows the candidates; without one every key is scanned in order and the
// hash goes unused, which is why callers pass 0 then.
template <typename Match>
std::optional<std::size_t> Table::find(std::size_t hash, Match&& match) const {
    if (index_ != nullptr) {
        return index_->find(hash, [&](std::size_t position) { return match(keys_[position]); });
    }
    for (std::size_t i = 0; i < size_; ++i) {
        if (match(keys_[i])) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<std::size_t> Table::position_of_int(std::int64_t i) const {
    if (sequence_layout()) {
        // Key i is at position i - 1: in a table of 5, key 5 is at position 4 and key 6 is absent.
        if (i >= 1 && static_cast<std::uint64_t>(i) <= size_) {
            return static_cast<std::size_t>(i - 1);
        }
        return std::nullopt;
    }
    if (ascending_ints_layout()) {
        return binary_search(i);
    }
    const std::size_t hash = index_ != nullptr ? hash_int_key(i) : 0;
    return find(hash, [&](const Key& k) {
        const std::int64_t* n = k.as_int();
        return n != nullptr && *n == i;
    });
}

std::optional<std::size_t> Table::position_of(const Key& key) const {
    if (const std::int64_t* i = key.as_int()) {
        return position_of_int(*i);
    }
    // Both layouts hold integer keys only, so any other key is absent.
    if (sequence_layout() || ascending_ints_layout()) {
        return std::nullopt;
    }
    // Scanning small tables needs no hash; only hash when the index will use it.
    const std::size_t hash = index_ != nullptr ? key.hash() : 0;
    return find(hash, [&](const Key& k) { return k == key; });
}

// A table of a document shares its storage and is never changed: changing it takes a copy
// of its own first.
void Table::own_storage() {
    if (in_document()) {
        Table copy(*this);
        *this = std::move(copy);
    }
}

// Never shrinks. If allocating the values throws, the keys just allocated are freed and the table
// is left as it was.
void Table::reserve(std::uint32_t capacity) {
    if (capacity <= capacity_) {
        return;
    }
    Key* keys = std::allocator<Key>().allocate(capacity);
    Value* values = nullptr;
    try {
        values = std::allocator<Value>().allocate(capacity);
    } catch (...) {
        std::allocator<Key>().deallocate(keys, capacity);
        throw;
    }
    std::uninitialized_move_n(keys_, size_, keys);
    std::uninitialized_move_n(values_, size_, values);
    std::destroy_n(keys_, size_);
    std::destroy_n(values_, size_);
    std::allocator<Key>().deallocate(keys_, capacity_);
    std::allocator<Value>().deallocate(values_, capacity_);
    keys_ = keys;
    values_ = values;
    capacity_ = capacity;
}

void Table::append(Key&& key, Value&& value) {
    if (size_ == capacity_) {
        // kInDocument marks a document's table, so an owned one stays below it.
        constexpr std::uint32_t kLargest = kInDocument - 1;
        if (size_ == kLargest) {
            throw std::length_error("a table can't hold more entries");
        }
        // Doubles from a floor of 4 (4, 8, 16, ...) until past half the largest size, then goes
        // straight to the largest.
        reserve(size_ > kLargest / 2 ? kLargest : std::max<std::uint32_t>(4, size_ * 2));
    }
    new (&keys_[size_]) Key(std::move(key));
    new (&values_[size_]) Value(std::move(value));
    ++size_;
}

// Shifts the later entries down by one so that order is kept. Positions after `position` change,
// so any index must be rebuilt by the caller.
void Table::erase_at(std::size_t position) {
    std::move(keys_ + position + 1, keys_ + size_, keys_ + position);
    std::move(values_ + position + 1, values_ + size_, values_ + position);
    --size_;
    std::destroy_at(&keys_[size_]);
    std::destroy_at(&values_[size_]);
}

void Table::rebuild_index() {
    // A table of 1..n needs no index, since the sequence layout finds its keys, and a small table
    // is scanned.
    if (size_ > kScanLimit && !holds_one_to_n(std::span<const Key>(keys_, size_))) {
        if (index_ == nullptr) {
            index_ = new FieldIndex();
        }
        index_->build(std::span<const Key>(keys_, size_));
    } else {
        delete index_;
        index_ = nullptr;
    }
}

void Table::insert(Key key, Value value) {
    own_storage();
    const std::optional<std::size_t> position = position_of(key);
    // A nil value deletes the key and stores nothing; deleting a missing key does nothing.
    if (value.is_nil()) {
        if (position) {
            erase_at(*position);
            rebuild_index();
        }
        return;
    }
    if (position) {
        values_[*position] = std::move(value);
        return;
    }
    const bool was_sequence = sequence_layout();
    // The hash is taken before `append` moves the key away.
    const std::size_t hash = index_ != nullptr ? key.hash() : 0;
    append(std::move(key), std::move(value));
    if (index_ != nullptr) {
        index_->add(hash, size_ - 1);
    } else if (was_sequence) {
        // Only the next integer keeps the layout.
        const std::int64_t* next = keys_[size_ - 1].as_int();
        // In a sequence of 5, appending key 6 keeps the layout, while any other key needs an index
        // or a scan.
        if (next == nullptr || *next != static_cast<std::int64_t>(size_)) {
            rebuild_index();
        }
    } else if (size_ > kScanLimit) {
        rebuild_index();
    }
}

const Value* Table::get(const Key& key) const {
    const std::optional<std::size_t> position = position_of(key);
    return position ? &values_[*position] : nullptr;
}

const Value* Table::get_int(std::int64_t i) const {
    const std::optional<std::size_t> position = position_of_int(i);
    return position ? &values_[*position] : nullptr;
}

const Value* Table::get_str(std::string_view name) const {
    if (sequence_layout() || ascending_ints_layout()) {
        return nullptr;
    }
    const std::size_t hash = index_ != nullptr ? hash_str_key(name) : 0;
    const std::optional<std::size_t> position = find(hash, [&](const Key& k) {
        const auto s = k.as_str();
        return s && *s == name;
    });
    return position ? &values_[*position] : nullptr;
}

std::optional<std::vector<const Value*>> Table::as_sequence() const {
    std::vector<const Value*> values;
    values.reserve(size_);
    for (std::size_t i = 1; i <= size_; ++i) {
        // Parsed sequences usually hold key i at position i - 1.
        const std::int64_t* key = keys_[i - 1].as_int();
        const Value* value = key != nullptr && *key == static_cast<std::int64_t>(i)
                                 ? &values_[i - 1]
                                 : get_int(static_cast<std::int64_t>(i));
        if (value == nullptr) {
            return std::nullopt;
        }
        values.push_back(value);
    }
    return values;
}

}  // namespace savedvars
