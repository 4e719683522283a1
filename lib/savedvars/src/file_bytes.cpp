#include "savedvars/file_bytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "fresh_pages.h"
#include "mapping_guard.h"

namespace savedvars {
FileBytes::FileBytes(std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    const FreshPages pages = map_fresh_pages(capacity);
    mapped_ = pages.bytes;
    data_ = pages.base;
    capacity_ = capacity;
}

namespace {

// Reads one byte of every page, each a fault that brings in the pages around it from the
// page cache.
void touch_pages(const char* data, std::size_t size) {
    for (std::size_t offset = 0; offset < size; offset += kPage) {
        const char byte = data[offset];
        asm volatile("" : : "r"(byte));
    }
}

}  // namespace

std::optional<FileBytes> FileBytes::map(int fd, std::size_t size) {
    if (size == 0) {
        return std::nullopt;
    }
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        return std::nullopt;
    }
    const std::optional<int> guard = mapping_guard::watch(static_cast<char*>(mapped), size);
    if (!guard) {
        munmap(mapped, size);
        return std::nullopt;
    }
    FileBytes bytes(0);
    bytes.data_ = static_cast<char*>(mapped);
    bytes.capacity_ = size;
    bytes.size_ = size;
    bytes.mapped_ = size;
    bytes.from_file_ = true;
    bytes.guard_ = *guard;
    // The pages come in at once, under the guard: no fresh memory to clear and fill, which
    // costs more than the parse itself on a busy machine. Not with MAP_POPULATE, which asks
    // for ever for a page the file system fails to read; a fault there raises a bus error,
    // which the guard takes. The file is then read instead, which says why it can't be.
    madvise(mapped, size, MADV_WILLNEED);
    touch_pages(bytes.data_, size);
    if (bytes.missing_from()) {
        return std::nullopt;
    }
    return bytes;
}

FileBytes::~FileBytes() {
    if (guard_ >= 0) {
        mapping_guard::unwatch(guard_);
    }
    if (data_ != nullptr) {
        munmap(data_, mapped_);
    }
}

std::optional<std::size_t> FileBytes::missing_from() const {
    if (guard_ < 0) {
        return std::nullopt;
    }
    return mapping_guard::missing_from(guard_);
}

void FileBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_ || from_file_) {
        return;
    }
    FileBytes larger(capacity);
    if (size_ != 0) {
        std::memcpy(larger.data_, data_, size_);
    }
    larger.size_ = size_;
    *this = std::move(larger);
}

// Whole huge pages where the mapping has them, so that they go back unsplit and later
// memory of the parse can take them again.
std::size_t FileBytes::discard(std::size_t begin, std::size_t end) {
    // A mapped file's pages stay in the page cache; only this process lets go of them.
    const std::size_t unit = mapped_ >= kHugePage ? kHugePage : kPage;
    const std::size_t first = round_up(begin, unit);
    const std::size_t last = end / unit * unit;
    if (data_ == nullptr || first >= last || last > mapped_) {
        return begin;
    }
    madvise(data_ + first, last - first, MADV_DONTNEED);
    return last;
}

}  // namespace savedvars
