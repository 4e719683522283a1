#pragma once
// An immutable text shared by reference count. Keys and strings of a parsed file point to
// one copy of a repeated text (field names, zone names) instead of holding a copy each;
// copying a handle only bumps the count, so copies are cheap and thread-safe to make.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace savedvars {

class SharedText {
  public:
    SharedText() = delete;
    explicit SharedText(std::string_view text) : block_(Block::on_heap(text)) {}

    SharedText(const SharedText& other) noexcept : block_(other.block_) { retain(); }
    SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedText& operator=(const SharedText& other) noexcept {
        SharedText copy(other);
        std::swap(block_, copy.block_);
        return *this;
    }
    SharedText& operator=(SharedText&& other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedText() { release(); }

    // A moved-from handle reads as the empty text.
    std::string_view view() const { return block_ != nullptr ? block_->text : std::string_view(); }

    bool operator==(const SharedText& other) const {
        return block_ == other.block_ || same_text(view(), other.view());
    }

  private:
    friend class TextPool;
    friend class Parser;
    friend class Key;
    friend class Value;

    // Keys are mostly short names that often differ only at their end: words compared
    // from both ends beat a call to memcmp.
    static bool same_text(std::string_view a, std::string_view b) {
        const std::size_t size = a.size();
        if (size != b.size()) {
            return false;
        }
        const char* x = a.data();
        const char* y = b.data();
        if (size >= 8) {
            if (word<std::uint64_t>(x + size - 8) != word<std::uint64_t>(y + size - 8)) {
                return false;
            }
            for (std::size_t i = 0; i + 8 < size; i += 8) {
                if (word<std::uint64_t>(x + i) != word<std::uint64_t>(y + i)) {
                    return false;
                }
            }
            return true;
        }
        if (size >= 4) {
            return word<std::uint32_t>(x) == word<std::uint32_t>(y) &&
                   word<std::uint32_t>(x + size - 4) == word<std::uint32_t>(y + size - 4);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (x[i] != y[i]) {
                return false;
            }
        }
        return true;
    }
    template <typename Word>
    static Word word(const char* bytes) {
        Word value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }

    // A count and the text's bytes right behind it, in one allocation on the heap, freed
    // when the count drops to zero. (The texts of a parsed document live in its memory,
    // with no count; see `ArenaText`.)
    struct Block {
        std::atomic<std::uint64_t> refs;  // the count of handles
        std::string_view text;            // the bytes that follow the block

        static Block* on_heap(std::string_view text) {
            Block* block = new (::operator new(sizeof(Block) + text.size())) Block{{1}, {}};
            char* bytes = reinterpret_cast<char*>(block + 1);
            if (!text.empty()) {
                std::memcpy(bytes, text.data(), text.size());
            }
            block->text = std::string_view(bytes, text.size());
            return block;
        }
        static void free(Block* block) {
            block->~Block();
            ::operator delete(block);
        }
    };

    // Another count of a block, for a copy of a key or value.
    static Block* share_block(Block* block) {
        retain_block(block);
        return block;
    }

    // Keys and values keep the bare block in a union of plain members, so that moving
    // one is a copy of its bytes; these manage such a block's count by hand. A moved-from
    // handle gives a block of its own holding the empty text it reads as.
    Block* release_block() && {
        return block_ != nullptr ? std::exchange(block_, nullptr) : Block::on_heap({});
    }
    static void retain_block(Block* block) { block->refs.fetch_add(1, std::memory_order_relaxed); }
    static void release_block(Block* block) { SharedText released(block); }
    static const std::string_view& text_of(const Block* block) { return block->text; }

    explicit SharedText(Block* block) : block_(block) {}

    void retain() const {
        if (block_ != nullptr) {
            block_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() {
        if (block_ != nullptr && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Block::free(block_);
        }
    }

    Block* block_;
};

}  // namespace savedvars
