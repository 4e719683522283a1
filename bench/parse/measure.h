#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace bench {

// A file mapped read-only into memory, its pages loaded up front.
class MappedFile {
  public:
    static std::optional<MappedFile> open(const std::string& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();
    std::string_view text() const { return {static_cast<const char*>(data_), size_}; }

  private:
    MappedFile(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

// CPU time of this process so far, in seconds (what Lua's os.clock reports for lua5.4).
double cpu_seconds();

// Resident set of this process from /proc/self/status: the current size and the
// high-water mark, in bytes.
std::size_t resident_bytes();
std::size_t peak_resident_bytes();

}  // namespace bench
