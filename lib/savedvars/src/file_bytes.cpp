#include "savedvars/file_bytes.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace savedvars {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t multiple) {
    return (n + multiple - 1) / multiple * multiple;
}

}  // namespace

FileBytes::FileBytes(std::size_t capacity) {
    if (capacity == 0) {
        return;
    }
    const bool huge = capacity >= kHugePage;
    mapped_ = round_up(capacity, huge ? kHugePage : kPage);
    // Huge pages need 2 MiB alignment: map one huge page more and trim the ends.
    const std::size_t asked = huge ? mapped_ + kHugePage : mapped_;
    void* mapped = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        mapped_ = 0;
        throw std::bad_alloc();
    }
    char* base = static_cast<char*>(mapped);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        char* aligned = base + (round_up(address, kHugePage) - address);
        if (aligned != base) {
            munmap(base, static_cast<std::size_t>(aligned - base));
        }
        const std::size_t tail = asked - static_cast<std::size_t>(aligned - base) - mapped_;
        if (tail != 0) {
            munmap(aligned + mapped_, tail);
        }
        base = aligned;
        // Fewer faults while the file is read in; only a hint.
        madvise(base, mapped_, MADV_HUGEPAGE);
    }
    data_ = base;
    capacity_ = capacity;
}

FileBytes::~FileBytes() {
    if (data_ != nullptr) {
        munmap(data_, mapped_);
    }
}

void FileBytes::grow(std::size_t capacity) {
    if (capacity <= capacity_) {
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
