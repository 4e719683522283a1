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

namespace savedvars {

class TextPool {
  public:
    // `text` must be valid UTF-8.
    SharedText get(std::string_view text) {
        if (text.size() > kMaxLength) {
            return SharedText(std::string(text));
        }
        if (slots_.empty()) {
            slots_.resize(256);
        }
        const std::uint64_t hash = hash_of(text);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        for (; slots_[i].text; i = (i + 1) & mask) {
            if (slots_[i].hash == hash && SharedText::same_text(slots_[i].text->view(), text)) {
                // The pool's texts belong to the parse under way: no other thread holds them.
                return slots_[i].text->share_unpublished();
            }
        }
        SharedText shared{std::string(text)};
        if (count_ < kMaxTexts) {
            shared.block_->pooled = true;
            slots_[i] = Slot{hash, shared};
            if (++count_ * 2 > slots_.size()) {
                grow();
            }
        }
        return shared;
    }

  private:
    // Longer texts are rarely repeated; the cap bounds the pool for files full of
    // distinct texts.
    static constexpr std::size_t kMaxLength = 32;
    static constexpr std::size_t kMaxTexts = 1 << 16;

    struct Slot {
        std::uint64_t hash = 0;
        std::optional<SharedText> text;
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

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.clear();
        slots_.resize(old.size() * 2);
        const std::size_t mask = slots_.size() - 1;
        for (Slot& slot : old) {
            if (slot.text) {
                std::size_t i = slot.hash & mask;
                while (slots_[i].text) {
                    i = (i + 1) & mask;
                }
                slots_[i] = std::move(slot);
            }
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace savedvars
