/*
 * Maps a file read-only: map opens the path read-only and map_open checks that it is a regular
 * file, then maps its whole length. The descriptor is closed as soon as map_open returns, because
 * the mapping stays valid without it. Each failure becomes a message built from the caller's name
 * for the file.
 */
#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace desktop::detail {
namespace {

// Builds messages such as "the downloaded update couldn't be opened (No such file or directory)".
std::unexpected<std::string> failed(const std::string& what, const char* how, int error) {
    return std::unexpected(what + " " + how + " (" + std::generic_category().message(error) + ")");
}

}  // namespace

std::expected<MappedFile, std::string> MappedFile::map(const std::filesystem::path& path,
                                                       const std::string& what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(what, "couldn't be opened", errno);
    }
    // The descriptor is closed whether or not the mapping succeeded.
    auto mapped = map_open(fd, what);
    ::close(fd);
    return mapped;
}

std::expected<MappedFile, std::string> MappedFile::map_open(int fd, const std::string& what) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return failed(what, "couldn't be read", errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return std::unexpected(what + " isn't a file");
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // mmap rejects a length of zero, so an empty file gets a null address and a size of 0 instead.
    if (size == 0) {
        return MappedFile(nullptr, 0);
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        return failed(what, "couldn't be mapped into memory", errno);
    }
    // Read once from start to end: pages behind the reader may go early.
    ::madvise(address, size, MADV_SEQUENTIAL);
    return MappedFile(address, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

// Only a real mapping is unmapped. Moved-from and empty objects hold a null address.
MappedFile::~MappedFile() {
    if (address_ != nullptr) {
        ::munmap(address_, size_);
    }
}

std::span<const std::uint8_t> MappedFile::bytes() const {
    // A static byte gives empty files a non-null data() pointer for the span.
    static constexpr std::uint8_t kNothing = 0;
    if (address_ == nullptr) {
        return {&kNothing, 0};
    }
    return {static_cast<const std::uint8_t*>(address_), size_};
}

}  // namespace desktop::detail
