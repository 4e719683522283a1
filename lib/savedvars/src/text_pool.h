#pragma once
// One shared copy per distinct short text seen in a parse: field names and repeated
// values such as zone names are stored once however often a file repeats them.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "savedvars/shared_text.h"

namespace savedvars {

class TextPool {
  public:
    // `text` must be valid UTF-8.
    SharedText get(std::string_view text) {
        if (text.size() > kMaxLength) {
            return SharedText(std::string(text));
        }
        if (const auto it = texts_.find(text); it != texts_.end()) {
            return it->second;
        }
        SharedText shared{std::string(text)};
        if (texts_.size() < kMaxTexts) {
            // The key views the shared copy, which never moves.
            texts_.emplace(shared.view(), shared);
        }
        return shared;
    }

  private:
    // Longer texts are rarely repeated; the cap bounds the pool for files full of
    // distinct texts.
    static constexpr std::size_t kMaxLength = 32;
    static constexpr std::size_t kMaxTexts = 1 << 16;

    std::unordered_map<std::string_view, SharedText> texts_;
};

}  // namespace savedvars
