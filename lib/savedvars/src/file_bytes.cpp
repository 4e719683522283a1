#include "savedvars/file_bytes.h"

#include <sys/mman.h>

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
    mapped_ = round_up(capacity, kPage);
    void* mapped =
        mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        mapped_ = 0;
        throw std::bad_alloc();
    }
    data_ = static_cast<char*>(mapped);
    capacity_ = capacity;
    if (mapped_ >= kHugePage) {
        // Fewer faults while the file is read in; only a hint.
        madvise(data_, mapped_, MADV_HUGEPAGE);
    }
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

void FileBytes::discard(std::size_t begin, std::size_t end) {
    const std::size_t first = round_up(begin, kPage);
    const std::size_t last = end / kPage * kPage;
    if (data_ != nullptr && first < last && last <= mapped_) {
        madvise(data_ + first, last - first, MADV_DONTNEED);
    }
}

}  // namespace savedvars
