/*
 * Replaces an installed application folder so that a crash part-way leaves a working version.
 * InstallLock::take holds an exclusive flock beside the folder, and Scratch names temporary files
 * and folders there and removes them when dropped. probe_exchange checks up front that the file
 * system can swap two folders in one step. swap_in flushes the unpacked tree, exchanges it with
 * the installed one and flushes the parent. remove_leftovers deletes scratch entries left by an
 * interrupted install, but only after the parent folder has been flushed.
 */
#include "installed_tree.h"

#include <fcntl.h>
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
    // For example, installed "/opt/app" and what "update-lock" give "/opt/.app.update-lock".
    return (installed.parent_path() /
            ("." + installed.filename().string() + "." + std::string(what)))
        .string();
}

std::string couldnt_write_beside(const fs::path& installed, int number) {
    return "couldn't write next to the installed application in " +
           installed.parent_path().string() + ": " + system_error(number);
}

// Opens `path`, never through a link, and writes it to disk: 0 or an errno.
int flush_entry(const fs::path& path, int flags, const InstallDisk& disk) {
    // Read-only access is enough for fsync. With O_NOFOLLOW a link at `path` fails with ELOOP, so
    // its target is never flushed. O_DIRECTORY, passed by flush_folder, makes anything but a
    // folder fail.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
    if (fd < 0) {
        return errno;
    }
    const int number = disk.flush(fd, path);
    ::close(fd);
    return number;
}

int flush_folder(const fs::path& path, const InstallDisk& disk) {
    return flush_entry(path, O_DIRECTORY, disk);
}

// Every file and folder under `root`, and `root` itself, written to disk. A link is written
// with the folder that holds it.
std::expected<void, std::string> flush_tree(const fs::path& root, const InstallDisk& disk) {
    const auto failed = [](int number) {
        return std::unexpected("couldn't write the new version to disk: " + system_error(number));
    };
    std::error_code error;
    // The walk stops at the first iterator error, which is reported after the loop. Links to
    // folders are not descended into, because follow_directory_symlink isn't set.
    for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
         entry.increment(error)) {
        // symlink_status keeps a link typed as a link, so it is neither opened nor flushed. A
        // failure here sets `error`, which ends the loop.
        const fs::file_type type = entry->symlink_status(error).type();
        int number = 0;
        if (type == fs::file_type::regular) {
            number = flush_entry(entry->path(), 0, disk);
        } else if (type == fs::file_type::directory) {
            number = flush_folder(entry->path(), disk);
        }
        if (number != 0) {
            return failed(number);
        }
    }
    if (error) {
        return std::unexpected("couldn't write the new version to disk: " + error.message());
    }
    // The root isn't among the iterated entries, so its own list of entries is flushed here, after
    // everything beneath it.
    if (const int number = flush_folder(root, disk); number != 0) {
        return failed(number);
    }
    return {};
}

// The errnos that mean the exchange flag or the call itself is unsupported. Any other errno is
// reported as an ordinary write failure.
bool lacks_exchange(int number) {
    return number == EINVAL || number == ENOSYS || number == EOPNOTSUPP;
}

std::string no_exchange(const fs::path& installed, const ByHand& by_hand) {
    return "the file system that holds " + installed.string() +
           " can't swap a folder for another in one step, and without that a crash part-way "
           "could leave no working application, so the update wasn't installed. Download " +
           by_hand.url + " and unpack it into " + by_hand.prefix.string() + " by hand";
}

}  // namespace

std::expected<InstallLock, std::string> InstallLock::take(const fs::path& installed) {
    // The lock is the flock on this file, not the file's existence, so the file stays after an
    // install. O_NONBLOCK keeps the open from waiting on a FIFO under this name.
    const std::string path = beside(installed, "update-lock");
    // Never through a link: one planted under this name would have the file it names made.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK,
                    0600);
    if (fd < 0 && errno == ELOOP) {
        return std::unexpected("the install lock " + path +
                               " is a link, which an install never makes, so it wasn't followed "
                               "and the update wasn't installed; remove the link and try again");
    }
    if (fd < 0) {
        return std::unexpected(couldnt_write_beside(installed, errno));
    }
    // The check is made on the open descriptor, so the object checked is the one that gets locked.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::unexpected("the install lock " + path +
                               " isn't a plain file, so the update wasn't installed; remove it "
                               "and try again");
    }
    // LOCK_NB makes a lock held by another process fail at once with EWOULDBLOCK instead of
    // waiting for it.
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
    // mkostemp replaces the XXXXXX in `name` itself, so afterwards `name` is the created file, for
    // example "/opt/.app.download-a1B2c3". Only that name is kept.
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
    // An empty path means there is nothing to remove. Removal errors are ignored.
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
}

std::vector<fs::path> leftovers_beside(const fs::path& installed) {
    // Matches only the names that Scratch makes: with installed "/opt/app", ".app.new-Q7x2Lp"
    // matches, while ".app.new-old" (three characters) and ".app.update-lock" do not.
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
    // A listing error ends the scan, and what was found up to then is returned.
    for (fs::directory_iterator entry(installed.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        if (is_scratch(entry->path().filename().string())) {
            found.push_back(entry->path());
        }
    }
    return found;
}

void remove_leftovers(const fs::path& installed, const InstallDisk& disk) {
    const std::vector<fs::path> leftovers = leftovers_beside(installed);
    // An install killed after its exchange leaves the old tree here; the exchange must be on
    // disk before that tree may go.
    if (leftovers.empty() || flush_folder(installed.parent_path(), disk) != 0) {
        return;
    }
    for (const fs::path& leftover : leftovers) {
        disk.remove_tree(leftover);
    }
}

std::expected<void, std::string> probe_exchange(const fs::path& installed, const InstallDisk& disk,
                                                const ByHand& by_hand) {
    // Two scratch folders are swapped as a trial; their destructors remove both, whatever the
    // result.
    auto one = Scratch::folder(installed);
    if (!one) {
        return std::unexpected(one.error());
    }
    auto other = Scratch::folder(installed);
    if (!other) {
        return std::unexpected(other.error());
    }
    if (const int number = disk.exchange(one->path(), other->path()); number != 0) {
        return std::unexpected(lacks_exchange(number) ? no_exchange(installed, by_hand)
                                                      : couldnt_write_beside(installed, number));
    }
    return {};
}

std::expected<void, std::string> swap_in(Scratch unpacked, const fs::path& fresh,
                                         const fs::path& installed, const InstallDisk& disk,
                                         const ByHand& by_hand) {
    // Gives the new root the installed root's mode bits, setuid, setgid and sticky included. This
    // is skipped when the installed folder can't be stat'ed, and a chmod failure is ignored.
    struct stat old_root {};
    if (::stat(installed.c_str(), &old_root) == 0) {
        ::chmod(fresh.c_str(), old_root.st_mode & 07777);
    }
    // Everything is flushed first, so that after a crash the tree exchanged in already has its
    // contents on disk.
    if (auto flushed = flush_tree(fresh, disk); !flushed) {
        return flushed;
    }
    // From here on `installed` names the new tree and `fresh` names the old one; both exist at
    // every moment.
    if (const int number = disk.exchange(fresh, installed); number != 0) {
        return std::unexpected(lacks_exchange(number) ? no_exchange(installed, by_hand)
                                                      : "couldn't put the new version in place: " +
                                                            system_error(number));
    }
    if (const int number = flush_folder(installed.parent_path(), disk); number != 0) {
        // Either version may come back after a power cut: keep both until a clean-up that
        // finds the exchange on disk.
        unpacked.keep();
        return std::unexpected("the new version is in place, but couldn't be written to disk: " +
                               system_error(number));
    }
    // `fresh` now holds the old tree.
    disk.remove_tree(unpacked.path());
    return {};
}

}  // namespace desktop::detail
