#include "installed_tree.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace desktop::detail {
namespace {

namespace fs = std::filesystem;

std::string system_error(int number) {
    return std::strerror(number);
}

// "<parent>/.<name>.<what>", beside the installed tree on the same file system.
std::string beside(const fs::path& prefix, std::string_view what) {
    return (prefix.parent_path() / ("." + prefix.filename().string() + "." + std::string(what)))
        .string();
}

std::string couldnt_write_beside(const fs::path& prefix, int number) {
    return "couldn't write next to the installed application in " + prefix.parent_path().string() +
           ": " + system_error(number);
}

}  // namespace

std::expected<InstallLock, std::string> InstallLock::take(const fs::path& prefix) {
    int fd = ::open(beside(prefix, "update-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(couldnt_write_beside(prefix, errno));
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

std::expected<Scratch, std::string> Scratch::file(const fs::path& prefix) {
    std::string name = beside(prefix, "download-XXXXXX");
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(couldnt_write_beside(prefix, errno));
    }
    ::close(fd);
    return Scratch(name);
}

std::expected<Scratch, std::string> Scratch::folder(const fs::path& prefix) {
    std::string name = beside(prefix, "new-XXXXXX");
    if (::mkdtemp(name.data()) == nullptr) {
        return std::unexpected(couldnt_write_beside(prefix, errno));
    }
    return Scratch(name);
}

Scratch::~Scratch() {
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::expected<void, std::string> check_replacement(const fs::path& fresh, const fs::path& installed,
                                                   const fs::path& executable) {
    struct stat program {};
    if (::lstat((fresh / executable).c_str(), &program) != 0 || !S_ISREG(program.st_mode) ||
        (program.st_mode & S_IXUSR) == 0) {
        return std::unexpected("the update archive has no program at " + executable.string());
    }
    std::error_code error;
    for (fs::directory_iterator entry(installed, error), end; !error && entry != end;
         entry.increment(error)) {
        const fs::path name = entry->path().filename();
        std::error_code missing;
        if (!fs::exists(fs::symlink_status(fresh / name, missing))) {
            return std::unexpected("the application's folder " + installed.string() +
                                   " holds other things (" + name.string() +
                                   "), so an update can't replace it");
        }
    }
    if (error) {
        return std::unexpected("couldn't read the application's folder " + installed.string() +
                               ": " + error.message());
    }
    return {};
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
