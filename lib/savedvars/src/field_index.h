#pragma once
// A hash index over positions in a list of table entries: the index of a `Table`, and of
// a large table under construction over its entries in the parser's shared list of fields.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "savedvars/value.h"

namespace savedvars {

class FieldIndex {
  public:
    // Slots come from `arena` when given, and from the heap otherwise.
    explicit FieldIndex(Arena* arena = nullptr) : slots_(ArenaAllocator<Slot>(arena)) {}

    // Indexes `entries`, forgetting what was indexed before.
    void build(std::span<const Table::Entry> entries) {
        std::size_t capacity = 16;
        while (capacity < entries.size() * 2) {
            capacity *= 2;
        }
        slots_.assign(capacity, Slot{});
        count_ = 0;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            place(entries[i].first.hash(), i);
        }
    }

    // The position of the entry whose key `match`es, if any.
    template <typename Match>
    std::optional<std::size_t> find(std::size_t hash, const Match& match) const {
        const std::size_t mask = slots_.size() - 1;
        const auto short_hash = static_cast<std::uint32_t>(hash);
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.position_plus_one == 0) {
                return std::nullopt;
            }
            if (slot.hash == short_hash && match(slot.position_plus_one - 1)) {
                return slot.position_plus_one - 1;
            }
        }
    }

    void add(std::size_t hash, std::size_t position) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow();
        }
        place(hash, position);
    }

  private:
    struct Slot {
        std::uint32_t position_plus_one = 0;  // 0: empty
        std::uint32_t hash = 0;
    };

    void place(std::size_t hash, std::size_t position) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (slots_[i].position_plus_one != 0) {
            i = (i + 1) & mask;
        }
        slots_[i] =
            Slot{static_cast<std::uint32_t>(position + 1), static_cast<std::uint32_t>(hash)};
        ++count_;
    }

    // Slots keep the low 32 bits of the hash, which is all the mask ever uses.
    void grow() {
        Slots old = std::move(slots_);
        slots_ = Slots(old.size() * 2, Slot{}, old.get_allocator());
        count_ = 0;
        for (const Slot& slot : old) {
            if (slot.position_plus_one != 0) {
                place(slot.hash, slot.position_plus_one - 1);
            }
        }
    }

    using Slots = std::vector<Slot, ArenaAllocator<Slot>>;
    Slots slots_;
    std::size_t count_ = 0;
};

}  // namespace savedvars
