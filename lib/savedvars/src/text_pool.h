#pragma once
// One shared copy per distinct short text seen in a parse: field names and repeated
// values such as zone names are stored once however often a file repeats them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedvars/shared_text.h"
#include "savedvars/value.h"

namespace savedvars {

class TextPool {
  public:
    // Texts live in `arena`, the memory of the document being parsed.
    explicit TextPool(Arena& arena) : arena_(arena) {}

    // A text in the arena: for a short text met before in this parse, mostly the bytes it
    // had then, and always when both are pooled. `text` must be valid UTF-8 and shorter
    // than 4 GiB.
    ArenaText get(std::string_view text) {
        if (text.size() > kMaxLength) {
            return make(text);
        }
        if (slots_.empty()) {
            slots_.resize(256);
        }
        const std::uint64_t hash = hash_of(text);
        const auto short_hash = static_cast<std::uint32_t>(hash);
        const auto size = static_cast<std::uint32_t>(text.size());
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        for (; slots_[i].chars != nullptr; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.hash == short_hash && slot.size == size &&
                SharedText::same_text(std::string_view(slot.chars, size), text)) {
                return ArenaText{slot.chars, size, true};
            }
        }
        if (count_ >= kMaxTexts) {
            static_assert(kMaxLength <= kMaxRecentLength);
            return recent(text, hash);
        }
        const ArenaText made = make(text);
        slots_[i] = Slot{short_hash, size, made.chars};
        if (++count_ * 2 > slots_.size()) {
            grow();
        }
        return ArenaText{made.chars, size, true};
    }

    // A text in the arena, the same block as a recent text of the same bytes. Values
    // repeat less than names do: one probe into a small table of recent values finds the
    // common repeats (class names, zones) without the pool's cost for all the others.
    ArenaText get_recent(std::string_view text) {
        if (text.size() > kMaxRecentLength) {
            return make(text);
        }
        return recent(text, hash_of(text));
    }

    // A text in the arena of its own.
    ArenaText make(std::string_view text) {
        // Never null, even when empty: a slot's null marks it empty.
        char* chars =
            static_cast<char*>(arena_allocate(arena_, std::max<std::size_t>(text.size(), 1), 1));
        if (!text.empty()) {
            std::memcpy(chars, text.data(), text.size());
        }
        return ArenaText{chars, static_cast<std::uint32_t>(text.size()), false};
    }

  private:
    ArenaText recent(std::string_view text, std::uint64_t hash) {
        if (recent_.empty()) {
            recent_.resize(kRecentSlots);
        }
        const auto short_hash = static_cast<std::uint32_t>(hash);
        const auto size = static_cast<std::uint32_t>(text.size());
        Slot& slot = recent_[hash & (kRecentSlots - 1)];
        if (slot.chars != nullptr && slot.hash == short_hash && slot.size == size &&
            SharedText::same_text(std::string_view(slot.chars, size), text)) {
            return ArenaText{slot.chars, size, false};
        }
        const ArenaText made = make(text);
        slot = Slot{short_hash, size, made.chars};
        return made;
    }

    // Longer texts are rarely repeated. The cap keeps the pool within the processor's
    // cache, which matters more than the pool's reach: the names a file repeats come
    // early, and later ones still meet their recent equals.
    static constexpr std::size_t kMaxLength = 32;
    // Values repeat at any length (notes, macros, item links); past this, hashing a text
    // costs more than its copy.
    static constexpr std::size_t kMaxRecentLength = 256;
    static constexpr std::size_t kMaxTexts = 1 << 13;
    static constexpr std::size_t kRecentSlots = 1 << 12;

    // A text's place and enough of it to pass over most other texts without reading them.
    struct Slot {
        std::uint32_t hash = 0;  // the low bits of the text's hash
        std::uint32_t size = 0;
        const char* chars = nullptr;  // null: empty
    };

    // Eight bytes at a time. Short texts and
    // tails are read as whole, possibly overlapping words: copying a few bytes into a
    // word on the stack and reading it back stalls the processor on every call.
    static std::uint64_t hash_of(std::string_view text) {
        const char* bytes = text.data();
        const std::size_t size = text.size();
        std::uint64_t hash = size * 0x9e3779b97f4a7c15ULL;
        const auto mix = [&hash](std::uint64_t word) {
            hash = (hash ^ word) * 0xbf58476d1ce4e5b9ULL;
            hash ^= hash >> 31;
        };
        if (size < 8) {
            if (size >= 4) {
                mix(SharedText::word<std::uint32_t>(bytes) |
                    std::uint64_t{SharedText::word<std::uint32_t>(bytes + size - 4)} << 32);
            } else if (size > 0) {
                const auto byte = [bytes](std::size_t i) {
                    return std::uint64_t{static_cast<unsigned char>(bytes[i])};
                };
                mix(byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16);
            }
            return hash;
        }
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            mix(SharedText::word<std::uint64_t>(bytes + i));
        }
        if (i < size) {
            mix(SharedText::word<std::uint64_t>(bytes + size - 8));
        }
        return hash;
    }

    // Slots keep the low 32 bits of the hash, which is all the mask ever uses.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.clear();
        slots_.resize(old.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.chars != nullptr) {
                std::size_t i = slot.hash & mask;
                while (slots_[i].chars != nullptr) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }

    Arena& arena_;
    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::vector<Slot> recent_;
};

}  // namespace savedvars
