/*
 * Maps a file read-only for the parser and reports this process's CPU time and resident memory.
 * open maps the whole file with its pages loaded up front and closes the descriptor at once, since
 * the mapping stays valid without it. A move empties the source, so only one object unmaps. The
 * memory figures come from one field of /proc/self/status, read in kibibytes.
 */
#include "measure.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

namespace bench {
namespace {

// Reads the number after "field:", so a line "VmRSS:  5120 kB" gives 5120; 0 when no line has the
// field.
std::size_t status_kib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            std::istringstream in(line.substr(field.size() + 1));
            std::size_t kib = 0;
            in >> kib;
            return kib;
        }
    }
    return 0;
}

}  // namespace

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat info {};
    // Empty files are refused as well, since mmap can't map zero bytes.
    if (::fstat(fd, &info) != 0 || info.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    ::close(fd);
    if (data == MAP_FAILED) {
        return std::nullopt;
    }
    return MappedFile(data, size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(data_, size_);
    }
}

double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::size_t resident_bytes() {
    return status_kib("VmRSS") * 1024;
}
std::size_t peak_resident_bytes() {
    return status_kib("VmHWM") * 1024;
}

}  // namespace bench
