#pragma once
// An immutable text shared by reference count. Keys and strings of a parsed file point to
// one copy of a repeated text (field names, zone names) instead of holding a copy each;
// copying a handle only bumps the count, so copies are cheap and thread-safe to make.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace savedvars {

class SharedText {
  public:
    SharedText() = delete;
    explicit SharedText(std::string text) : block_(new Block{{1}, std::move(text)}) {}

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
    const std::string& text() const { return block_ != nullptr ? block_->text : empty(); }
    std::string_view view() const { return text(); }

    bool operator==(const SharedText& other) const {
        return block_ == other.block_ || same_text(view(), other.view());
    }

  private:
    friend class TextPool;
    friend class Parser;
    friend class Key;
    friend class Value;

    static const std::string& empty() {
        static const std::string text;
        return text;
    }

    // Keys are mostly short names: a plain loop beats a call to memcmp.
    static bool same_text(std::string_view a, std::string_view b) {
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

    // Forty bytes: the two marks share the word of the count, in its top bits.
    struct Block {
        static constexpr std::uint64_t kPooled = std::uint64_t{1} << 63;
        static constexpr std::uint64_t kInArena = std::uint64_t{1} << 62;
        static constexpr std::uint64_t kCount = kInArena - 1;

        std::atomic<std::uint64_t> refs;  // the count of handles and the marks
        std::string text;

        // Held by the pool of the parse that made it: within that parse no other block
        // holds the same text.
        bool pooled() const { return (refs.load(std::memory_order_relaxed) & kPooled) != 0; }
        // Lives in the memory of a parsed document, which frees it with the document.
        bool in_arena() const { return (refs.load(std::memory_order_relaxed) & kInArena) != 0; }
    };

    // A block for a copy of a key or value, which must outlive the document it came from:
    // a text in the document's memory is copied, any other is shared.
    static Block* copy_block(Block* block) {
        if (block->in_arena()) {
            return new Block{{1}, block->text};
        }
        retain_block(block);
        return block;
    }

    // Keys and values keep the bare block in a union of plain members, so that moving
    // one is a copy of its bytes; these manage such a block's count by hand. A moved-from
    // handle gives a block of its own holding the empty text it reads as.
    Block* release_block() && {
        return block_ != nullptr ? std::exchange(block_, nullptr) : new Block{{1}, {}};
    }
    static void retain_block(Block* block) { block->refs.fetch_add(1, std::memory_order_relaxed); }
    static void release_block(Block* block) { SharedText released(block); }
    static const std::string& text_of(const Block* block) { return block->text; }

    // Another handle to the same text, counted without an atomic operation. Only for a
    // text that no other thread can reach yet, such as one made during the current parse.
    SharedText share_unpublished() const {
        block_->refs.store(block_->refs.load(std::memory_order_relaxed) + 1,
                           std::memory_order_relaxed);
        return SharedText(block_);
    }
    explicit SharedText(Block* block) : block_(block) {}

    void retain() const {
        if (block_ != nullptr) {
            block_->refs.fetch_add(1, std::memory_order_relaxed);
        }
    }
    void release() {
        if (block_ != nullptr &&
            (block_->refs.fetch_sub(1, std::memory_order_acq_rel) & Block::kCount) == 1) {
            if (block_->in_arena()) {
                block_->~Block();
            } else {
                delete block_;
            }
        }
    }

    Block* block_;
};

}  // namespace savedvars
