#pragma once
// A hash index over positions in a list of table keys: the index of a `Table`, and of a
// large table under construction over its keys in the parser's shared list of fields.

#include <algorithm>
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

    // Indexes `keys`, forgetting what was indexed before. A third of the slots stay
    // empty: most indexes are built once and only read, and a file holds millions of
    // entries.
    void build(std::span<const Key> keys) {
        slots_.assign(std::max<std::size_t>(16, keys.size() + keys.size() / 2), Slot{});
        count_ = 0;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            place(keys[i].hash(), i);
        }
    }

    // The position of the entry whose key `match`es, if any.
    template <typename Match>
    std::optional<std::size_t> find(std::size_t hash, const Match& match) const {
        const auto short_hash = static_cast<std::uint32_t>(hash);
        for (std::size_t i = first_slot(short_hash);; i = next_slot(i)) {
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

    // Any number of slots: the hash picks one by its share of 2^32.
    std::size_t first_slot(std::uint32_t short_hash) const {
        return static_cast<std::size_t>((std::uint64_t{short_hash} * slots_.size()) >> 32);
    }
    std::size_t next_slot(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    void place(std::size_t hash, std::size_t position) {
        std::size_t i = first_slot(static_cast<std::uint32_t>(hash));
        while (slots_[i].position_plus_one != 0) {
            i = next_slot(i);
        }
        slots_[i] =
            Slot{static_cast<std::uint32_t>(position + 1), static_cast<std::uint32_t>(hash)};
        ++count_;
    }

    // Slots keep the low 32 bits of the hash, which is all that picks a slot.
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
