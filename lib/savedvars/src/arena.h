#pragma once
// Memory for the tables of one parse, handed out by bumping a pointer through large
// mappings and given back all at once when the arena goes. A parse touches far fewer
// fresh pages this way than through one allocation per table: the mappings ask for huge
// pages and carry no per-allocation bookkeeping.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace savedvars {

class Arena {
  public:
    Arena() = default;
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // `align` is a power of two no larger than 16. Throws std::bad_alloc like `new`.
    void* allocate(std::size_t bytes, std::size_t align) {
        const std::uintptr_t start = (next_ + align - 1) & ~(std::uintptr_t{align} - 1);
        if (start + bytes > end_ || start < next_) {
            return allocate_in_new_chunk(bytes, align);
        }
        next_ = start + bytes;
        return reinterpret_cast<void*>(start);
    }

  private:
    struct Chunk {
        void* base;
        std::size_t bytes;
    };

    void* allocate_in_new_chunk(std::size_t bytes, std::size_t align);

    std::uintptr_t next_ = 0;
    std::uintptr_t end_ = 0;
    std::size_t next_chunk_bytes_ = std::size_t{64} << 10;
    std::vector<Chunk> chunks_;
};

}  // namespace savedvars
