#pragma once
// A file's bytes in pages of their own. A parse that takes them (`parse_file`) gives the
// pages back to the system as it reads past them, so the bytes and the document they
// become are barely alive at once.

#include <cstddef>
#include <utility>

namespace savedvars {

class FileBytes {
  public:
    // Room for `capacity` bytes, none filled yet. Throws std::bad_alloc like `new`.
    explicit FileBytes(std::size_t capacity);
    FileBytes(FileBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          size_(std::exchange(other.size_, 0)),
          mapped_(std::exchange(other.mapped_, 0)) {}
    FileBytes& operator=(FileBytes&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        return *this;
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    // How many bytes are filled; at most the capacity.
    void set_size(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    // Room for at least `capacity` bytes, the filled ones kept.
    void grow(std::size_t capacity);

    // Gives back the whole pages that lie within [begin, end); they read as zeros after.
    // Returns where the pages given back end, to be the next call's `begin`.
    std::size_t discard(std::size_t begin, std::size_t end);

  private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

}  // namespace savedvars
