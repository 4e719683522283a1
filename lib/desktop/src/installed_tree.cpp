#include "installed_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace desktop::detail {
namespace {

namespace fs = std::filesystem;

// The "XXXXXX" that mkstemp and mkdtemp replace with letters and digits.
constexpr std::size_t kScratchSuffix = 6;

std::string system_error(int number) {
    return std::strerror(number);
}

// "<parent>/.<name>.<what>", beside the installed folder on the same file system.
std::string beside(const fs::path& installed, std::string_view what) {
    return (installed.parent_path() /
            ("." + installed.filename().string() + "." + std::string(what)))
        .string();
}

std::string couldnt_write_beside(const fs::path& installed, int number) {
    return "couldn't write next to the installed application in " +
           installed.parent_path().string() + ": " + system_error(number);
}

}  // namespace

std::expected<InstallLock, std::string> InstallLock::take(const fs::path& installed) {
    int fd = ::open(beside(installed, "update-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(couldnt_write_beside(installed, errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int number = errno;
        ::close(fd);
        if (number == EWOULDBLOCK) {
            return std::unexpected(std::string("another update is being installed"));
        }
        return std::unexpected("couldn't lock the installed application: " + system_error(number));
    }
    return InstallLock(fd);
}

InstallLock::~InstallLock() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

std::expected<Scratch, std::string> Scratch::file(const fs::path& installed) {
    std::string name = beside(installed, "download-XXXXXX");
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(couldnt_write_beside(installed, errno));
    }
    ::close(fd);
    return Scratch(name);
}

std::expected<Scratch, std::string> Scratch::folder(const fs::path& installed) {
    std::string name = beside(installed, "new-XXXXXX");
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected(couldnt_write_beside(installed, errno));
    }
    return Scratch(name);
}

Scratch::~Scratch() {
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::vector<fs::path> leftovers_beside(const fs::path& installed) {
    const std::string prefix = "." + installed.filename().string() + ".";
    const auto is_scratch = [&](std::string_view name) {
        if (!name.starts_with(prefix)) {
            return false;
        }
        name.remove_prefix(prefix.size());
        for (std::string_view kind : {"download-", "new-"}) {
            if (name.starts_with(kind)) {
                name.remove_prefix(kind.size());
                return name.size() == kScratchSuffix && std::ranges::all_of(name, [](char c) {
                           return std::isalnum(static_cast<unsigned char>(c)) != 0;
                       });
            }
        }
        return false;
    };
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry(installed.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_scratch(entry->path().filename().string())) {
            found.push_back(entry->path());
        }
    }
    return found;
}

void remove_leftovers(const fs::path& installed) {
    for (const fs::path& leftover : leftovers_beside(installed)) {
        std::error_code ignored;
        fs::remove_all(leftover, ignored);
    }
}

std::expected<void, std::string> swap_in(const fs::path& fresh, const fs::path& installed) {
    struct stat old_root {};
    if (::stat(installed.c_str(), &old_root) == 0) {
        ::chmod(fresh.c_str(), old_root.st_mode & 07777);
    }
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) {
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return std::unexpected("couldn't put the new version in place: " + system_error(errno));
    }
    // No atomic exchange on this file system: move the old tree aside, then the new one in.
    const fs::path aside = fresh.string() + ".old";
    if (::rename(installed.c_str(), aside.c_str()) != 0) {
        return std::unexpected("couldn't put the new version in place: " + system_error(errno));
    }
    if (::rename(fresh.c_str(), installed.c_str()) != 0) {
        const int number = errno;
        ::rename(aside.c_str(), installed.c_str());
        return std::unexpected("couldn't put the new version in place: " + system_error(number));
    }
    ::rename(aside.c_str(), fresh.c_str());
    return {};
}

}  // namespace desktop::detail
