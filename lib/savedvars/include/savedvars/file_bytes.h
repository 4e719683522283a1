#pragma once
// A file's bytes in pages of their own, read in or mapped from the file. A parse that
// takes them (`parse_file`) gives the pages back to the system as it reads past them, so
// the bytes and the document they become are barely alive at once.

#include <cstddef>
#include <optional>
#include <utility>

namespace savedvars {

class FileBytes {
  public:
    // Room for `capacity` bytes, none filled yet. Throws std::bad_alloc like `new`.
    explicit FileBytes(std::size_t capacity);
    // The first `size` bytes of the open regular file `fd`, mapped read-only instead of
    // copied; nothing when they can't be mapped or a page of them can't be read at once,
    // and then they are to be read. Should the file be cut short meanwhile, or a page fail
    // to come back from the disk, what it lost reads as zeros and `missing_from` says where
    // that began.
    static std::optional<FileBytes> map(int fd, std::size_t size);
    FileBytes(FileBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          capacity_(std::exchange(other.capacity_, 0)),
          size_(std::exchange(other.size_, 0)),
          mapped_(std::exchange(other.mapped_, 0)),
          from_file_(std::exchange(other.from_file_, false)),
          guard_(std::exchange(other.guard_, -1)) {}
    FileBytes& operator=(FileBytes&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        std::swap(mapped_, other.mapped_);
        std::swap(from_file_, other.from_file_);
        std::swap(guard_, other.guard_);
        return *this;
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes();

    // Writable only when read in, not when mapped.
    char* data() { return data_; }
    const char* data() const { return data_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t size() const { return size_; }
    // How many bytes are filled; at most the capacity.
    void set_size(std::size_t size) { size_ = size < capacity_ ? size : capacity_; }
    // Room for at least `capacity` bytes, the filled ones kept; for bytes read in.
    void grow(std::size_t capacity);
    // Mapped from the file: pages given back read as the file's bytes again.
    bool from_file() const { return from_file_; }
    // For mapped bytes: the offset where the file, cut short, stopped having them.
    std::optional<std::size_t> missing_from() const;

    // Gives back the whole pages that lie within [begin, end); they may read as zeros after.
    // Returns where the pages given back end, to be the next call's `begin`.
    std::size_t discard(std::size_t begin, std::size_t end);

  private:
    char* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
    bool from_file_ = false;  // a mapping of the file itself
    int guard_ = -1;          // the mapping guard's ticket, when watched
};

}  // namespace savedvars
