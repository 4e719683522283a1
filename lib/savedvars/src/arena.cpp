/*
 * Gives each new chunk fresh mapped pages, doubling the chunk size from 64 KiB up to 64 MiB, and
 * unmaps every chunk when the arena goes.
 */
#include "arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "fresh_pages.h"
#include "savedvars/value.h"

namespace savedvars {
namespace {

constexpr std::size_t kLargestChunk = std::size_t{64} << 20;

}  // namespace

Arena::~Arena() {
    for (const Chunk& chunk : chunks_) {
        munmap(chunk.base, chunk.bytes);
    }
}

void* Arena::allocate_in_new_chunk(std::size_t bytes, std::size_t align) {
    // Reserving first means the push_back after mapping cannot throw and lose the mapping.
    chunks_.reserve(chunks_.size() + 1);
    // The extra `align` bytes leave room to round the start up.
    const FreshPages pages = map_fresh_pages(std::max(next_chunk_bytes_, bytes + align));
    chunks_.push_back(Chunk{pages.base, pages.bytes});
    next_chunk_bytes_ = std::min(next_chunk_bytes_ * 2, kLargestChunk);
    next_ = reinterpret_cast<std::uintptr_t>(pages.base);
    end_ = next_ + pages.bytes;
    return allocate(bytes, align);
}

void* arena_allocate(Arena& arena, std::size_t bytes, std::size_t align) {
    return arena.allocate(bytes, align);
}

}  // namespace savedvars
