#include "arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "savedvars/value.h"

namespace savedvars {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargestChunk = std::size_t{64} << 20;

std::size_t round_up(std::size_t n, std::size_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

}  // namespace

Arena::~Arena() {
    for (const Chunk& chunk : chunks_) {
        munmap(chunk.base, chunk.bytes);
    }
}

void* Arena::allocate_in_new_chunk(std::size_t bytes, std::size_t align) {
    std::size_t chunk_bytes = std::max(next_chunk_bytes_, bytes + align);
    const bool huge = chunk_bytes >= kHugePage;
    // Huge pages need 2 MiB alignment: map one huge page more and trim the ends.
    chunk_bytes = round_up(chunk_bytes, huge ? kHugePage : 4096);
    const std::size_t mapped_bytes = huge ? chunk_bytes + kHugePage : chunk_bytes;
    chunks_.reserve(chunks_.size() + 1);
    void* mapped =
        mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    char* base = static_cast<char*>(mapped);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(mapped);
        char* aligned = base + (round_up(address, kHugePage) - address);
        if (aligned != base) {
            munmap(base, static_cast<std::size_t>(aligned - base));
        }
        const std::size_t tail =
            mapped_bytes - static_cast<std::size_t>(aligned - base) - chunk_bytes;
        if (tail != 0) {
            munmap(aligned + chunk_bytes, tail);
        }
        base = aligned;
        // Only a hint: without transparent huge pages the chunk works all the same.
        madvise(base, chunk_bytes, MADV_HUGEPAGE);
    }
    chunks_.push_back(Chunk{base, chunk_bytes});
    next_chunk_bytes_ = std::min(next_chunk_bytes_ * 2, kLargestChunk);
    next_ = reinterpret_cast<std::uintptr_t>(base);
    end_ = next_ + chunk_bytes;
    return allocate(bytes, align);
}

void* arena_allocate(Arena& arena, std::size_t bytes, std::size_t align) {
    return arena.allocate(bytes, align);
}

}  // namespace savedvars
