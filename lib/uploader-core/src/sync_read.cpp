#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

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

}  // namespace

std::expected<savedvars::Document, SyncError> read_document(const std::string& path,
                                                            const Waits& waits,
                                                            std::uint64_t max_bytes) {
    std::string last_parse_error;
    for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
        if (attempt > 1) {
            waits.sleep(waits.read_retry);
        }
        auto bytes = read_bounded(path, max_bytes);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        auto document = savedvars::parse_file(std::move(*bytes));
        if (document) {
            return std::move(*document);
        }
        last_parse_error = document.error().display();
    }
    return std::unexpected(SyncError{SyncError::Parse{std::move(last_parse_error)}});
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
