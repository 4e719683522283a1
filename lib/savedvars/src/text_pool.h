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

    // `text` must be valid UTF-8.
    SharedText get(std::string_view text) {
        if (text.size() > kMaxLength) {
            return make(text);
        }
        if (slots_.empty()) {
            slots_.resize(256);
        }
        const std::uint64_t hash = hash_of(text);
        const auto short_hash = static_cast<std::uint32_t>(hash);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        for (; slots_[i].text_plus_one != 0; i = (i + 1) & mask) {
            if (slots_[i].hash == short_hash) {
                const SharedText& pooled = texts_[slots_[i].text_plus_one - 1];
                if (SharedText::same_text(pooled.view(), text)) {
                    // The pool's texts belong to the parse under way: no other thread
                    // holds them.
                    return pooled.share_unpublished();
                }
            }
        }
        SharedText shared = make(text);
        if (texts_.size() < kMaxTexts) {
            shared.block_->refs.fetch_or(SharedText::Block::kPooled, std::memory_order_relaxed);
            texts_.push_back(shared);
            slots_[i] = Slot{short_hash, static_cast<std::uint32_t>(texts_.size())};
            if (texts_.size() * 2 > slots_.size()) {
                grow();
            }
        }
        return shared;
    }

  private:
    SharedText make(std::string_view text) {
        using Block = SharedText::Block;
        void* place = arena_allocate(arena_, sizeof(Block), alignof(Block));
        return SharedText(new (place) Block{{1 | Block::kInArena}, std::string(text)});
    }

    // Longer texts are rarely repeated; the cap bounds the pool for files full of
    // distinct texts.
    static constexpr std::size_t kMaxLength = 32;
    static constexpr std::size_t kMaxTexts = 1 << 16;

    // Eight bytes, so that a probe stays within few cache lines: the low bits of the
    // text's hash and its place in `texts_`.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t text_plus_one = 0;  // 0: empty
    };

    // Eight bytes at a time; texts here are at most kMaxLength bytes. Short texts and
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
                mix(load<std::uint32_t>(bytes) |
                    std::uint64_t{load<std::uint32_t>(bytes + size - 4)} << 32);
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
            mix(load<std::uint64_t>(bytes + i));
        }
        if (i < size) {
            mix(load<std::uint64_t>(bytes + size - 8));
        }
        return hash;
    }

    template <typename Word>
    static Word load(const char* bytes) {
        Word word;
        std::memcpy(&word, bytes, sizeof word);
        return word;
    }

    // Slots keep the low 32 bits of the hash, which is all the mask ever uses.
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.clear();
        slots_.resize(old.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.text_plus_one != 0) {
                std::size_t i = slot.hash & mask;
                while (slots_[i].text_plus_one != 0) {
                    i = (i + 1) & mask;
                }
                slots_[i] = slot;
            }
        }
    }

    Arena& arena_;
    std::vector<Slot> slots_;
    std::vector<SharedText> texts_;
};

}  // namespace savedvars
