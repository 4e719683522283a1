#pragma once
// A file's bytes, mapped read-only: the kernel pages them in from the file as they are read,
// and the process makes no copy of its own. The mapping is undone on destruction; the file
// is closed as soon as it is mapped. The file must not shrink while mapped.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace desktop::detail {

class MappedFile {
  public:
    // `what` names the file in messages, such as "the downloaded update".
    static std::expected<MappedFile, std::string> map(const std::filesystem::path& path,
                                                      const std::string& what);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    // An empty file has no mapping: its bytes are an empty span at a valid address.
    std::span<const std::uint8_t> bytes() const;

  private:
    // Maps the open file `fd`, which the caller closes.
    static std::expected<MappedFile, std::string> map_open(int fd, const std::string& what);
    MappedFile(void* address, std::size_t size) : address_(address), size_(size) {}

    void* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace desktop::detail
