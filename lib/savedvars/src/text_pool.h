#pragma once
// One shared copy per distinct short text seen in a parse: field names and repeated
// values such as zone names are stored once however often a file repeats them.

#include <cstddef>
#include <cstdint>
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
            if (slots_[i].hash == hash && same(slots_[i].text->view(), text)) {
                return *slots_[i].text;
            }
        }
        SharedText shared{std::string(text)};
        if (count_ < kMaxTexts) {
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

    // Short texts compare faster by a plain loop than through a call to memcmp.
    static bool same(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i] != b[i]) {
                return false;
            }
        }
        return true;
    }

    static std::uint64_t hash_of(std::string_view text) {
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (unsigned char c : text) {
            hash = (hash ^ c) * 0x100000001b3ULL;
        }
        return hash ^ (hash >> 29);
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
