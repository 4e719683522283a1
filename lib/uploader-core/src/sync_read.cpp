#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

#include "read_document_calling.h"
#include "savedvars/parser.h"
#include "uploader-core/sync.h"

namespace core {
namespace {

SyncError read_error(std::string reason) {
    return SyncError{SyncError::Read{std::move(reason)}};
}

std::string system_text(int error) {
    return std::generic_category().message(error);
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// The whole file, mapped where it can be and read otherwise, or a read error; never more
// than `max_bytes` are accepted, even when the file grows after its size was looked at.
// Only a regular file is read: a named pipe or a device could block or never end.
std::expected<savedvars::FileBytes, SyncError> read_bounded(const std::string& path,
                                                            std::uint64_t max_bytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected(read_error(system_text(errno)));
    }
    if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(read_error(std::string(kTooLarge)));
    }
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return std::unexpected(read_error(system_text(errno)));
    }
    if (::fstat(fd.get(), &info) != 0) {
        return std::unexpected(read_error(system_text(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        return std::unexpected(read_error(system_text(EISDIR)));
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(read_error(std::string(kNotAFile)));
    }
    const std::uint64_t size = std::min<std::uint64_t>(info.st_size, max_bytes);
    if (std::optional<savedvars::FileBytes> mapped =
            savedvars::FileBytes::map(fd.get(), static_cast<std::size_t>(size))) {
        return std::move(*mapped);
    }
    savedvars::FileBytes bytes(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (filled <= max_bytes) {
        if (filled == bytes.capacity()) {
            bytes.grow(std::min<std::uint64_t>(max_bytes + 1, bytes.capacity() * 2 + 4096));
        }
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.capacity() - filled);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(read_error(system_text(errno)));
        }
        if (n == 0) {
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_bytes) {
        return std::unexpected(read_error(std::string(kTooLarge)));
    }
    bytes.set_size(filled);
    return bytes;
}

bool is_install_id(std::string_view text) {
    if (text.size() != 32) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// What tells one version of a file from the next: writing to it in place moves its change
// time and may change its size; putting another file in its place changes its identity.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changed_s = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const FileVersion&) const = default;
};

FileVersion version_of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

bool earlier(std::int64_t s, std::int64_t ns, const timespec& than) {
    return s < than.tv_sec || (s == than.tv_sec && ns < than.tv_nsec);
}

// The file's version before it is read, or the error of looking at it. Many systems stamp
// change times from a clock that moves in ticks of a few milliseconds, so a second change
// within the tick of the one before it leaves the time as it was: a file changed in the
// current tick is looked at again once the clock has moved on (a few milliseconds at most),
// after which every change shows.
std::expected<FileVersion, int> settled_version(const std::string& path) {
    constexpr int kMostTicksWaited = 20;
    for (int waited = 0;; ++waited) {
        // The clock first: a change after the look gets a time no earlier than this.
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            return std::unexpected(errno);
        }
        const FileVersion version = version_of(info);
        // A time ahead of the clock (set back meanwhile) is not waited for beyond the bound.
        if (earlier(version.changed_s, version.changed_ns, now) || waited == kMostTicksWaited) {
            return version;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool still_version(const std::string& path, const FileVersion& before) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && version_of(info) == before;
}

}  // namespace

std::expected<savedvars::Document, SyncError> read_document_calling(
    const std::string& path, const Waits& waits, std::uint64_t max_bytes,
    const std::function<void()>& after_parse) {
    std::string last_parse_error;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        if (attempt > 1) {
            waits.sleep(waits.read_retry);
        }
        const std::expected<FileVersion, int> before = settled_version(path);
        if (!before) {
            return std::unexpected(read_error(system_text(before.error())));
        }
        auto bytes = read_bounded(path, max_bytes);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        auto document = savedvars::parse_file(std::move(*bytes));
        if (after_parse) {
            after_parse();
        }
        // Bytes of two versions can parse cleanly as one file that never was.
        if (!still_version(path, *before)) {
            last_parse_error = std::string(savedvars::kChangedWhileRead);
            continue;
        }
        if (document) {
            return std::move(*document);
        }
        last_parse_error = document.error().display();
    }
    return std::unexpected(SyncError{SyncError::Parse{std::move(last_parse_error)}});
}

std::expected<savedvars::Document, SyncError> read_document(const std::string& path,
                                                            const Waits& waits,
                                                            std::uint64_t max_bytes) {
    return read_document_calling(path, waits, max_bytes, {});
}

std::expected<std::vector<sources::CharacterSummary>, SyncError> summarize_file(
    const sources::Source& source, const std::string& path, const nlohmann::json& sync_state,
    const Waits& waits) {
    auto document = read_document(path, waits);
    if (!document) {
        return std::unexpected(document.error());
    }
    auto summaries = source.summarize(*document, sync_state);
    if (!summaries) {
        return std::unexpected(SyncError{SyncError::Message{std::move(summaries.error())}});
    }
    return std::move(*summaries);
}

std::optional<std::string> install_id(const std::string& core_file, const Waits& waits) {
    struct stat info {};
    if (::stat(core_file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    auto document = read_document(core_file, waits);
    if (!document) {
        return std::nullopt;
    }
    const savedvars::Value* db = document->get("OrvaneCoreDB");
    const savedvars::Table* table = db != nullptr ? db->as_table() : nullptr;
    const savedvars::Value* id = table != nullptr ? table->get_str("installID") : nullptr;
    const std::optional<std::string_view> text = id != nullptr ? id->as_str() : std::nullopt;
    if (!text || !is_install_id(*text)) {
        return std::nullopt;
    }
    return std::string(*text);
}

}  // namespace core
