// A read-only FUSE file system for tests, mounted in a mount namespace of its own so that
// nothing outside the process sees it (others reach it through /proc/<pid>/root). It shows
// the tree of a source folder; reads of chosen files that touch chosen pages fail with EIO,
// as a failing disk would answer them.
//
//   failing-fs-server <source folder> <mount point> [<file>=<offset>]...
//
// <file> is a path below the source folder, "/" first; the page holding <offset> fails.
// Prints "ready" once mounted, or "error: <why>" and ends. Serves until it is killed.
#define FUSE_USE_VERSION 35
#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

constexpr off_t kPage = 4096;

std::string source;
std::map<std::string, std::set<off_t>> failing_pages;

std::string real_path(const char* path) {
    return source + path;
}

int on_getattr(const char* path, struct stat* info, fuse_file_info*) {
    return ::lstat(real_path(path).c_str(), info) == 0 ? 0 : -errno;
}

int on_readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
               fuse_readdir_flags) {
    DIR* dir = ::opendir(real_path(path).c_str());
    if (dir == nullptr) {
        return -errno;
    }
    while (const dirent* entry = ::readdir(dir)) {
        fill(buffer, entry->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    }
    ::closedir(dir);
    return 0;
}

int on_open(const char* path, fuse_file_info* file) {
    if ((file->flags & O_ACCMODE) != O_RDONLY) {
        return -EROFS;
    }
    const int fd = ::open(real_path(path).c_str(), O_RDONLY);
    if (fd < 0) {
        return -errno;
    }
    file->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int on_read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* file) {
    if (const auto failing = failing_pages.find(path); failing != failing_pages.end()) {
        const off_t first = offset / kPage;
        const off_t last = (offset + static_cast<off_t>(size) - 1) / kPage;
        const auto page = failing->second.lower_bound(first);
        if (size > 0 && page != failing->second.end() && *page <= last) {
            return -EIO;
        }
    }
    const ssize_t n = ::pread(static_cast<int>(file->fh), buffer, size, offset);
    return n >= 0 ? static_cast<int>(n) : -errno;
}

int on_release(const char*, fuse_file_info* file) {
    ::close(static_cast<int>(file->fh));
    return 0;
}

int fail(const char* what) {
    std::printf("error: %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf(
            "error: usage: failing-fs-server <source> <mount point> [<file>=<offset>]...\n");
        return 2;
    }
    source = argv[1];
    for (int i = 3; i < argc; ++i) {
        const std::string entry = argv[i];
        const std::size_t equals = entry.rfind('=');
        if (equals == std::string::npos) {
            std::printf("error: not <file>=<offset>: %s\n", entry.c_str());
            return 2;
        }
        failing_pages[entry.substr(0, equals)].insert(
            std::strtoll(entry.c_str() + equals + 1, nullptr, 10) / kPage);
    }
    if (::unshare(CLONE_NEWNS) != 0) {
        return fail("unshare");
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return fail("making mounts private");
    }
    fuse_operations operations{};
    operations.getattr = on_getattr;
    operations.readdir = on_readdir;
    operations.open = on_open;
    operations.read = on_read;
    operations.release = on_release;
    char program[] = "failing-fs-server";
    char* fuse_argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, fuse_argv);
    fuse* fs = fuse_new(&args, &operations, sizeof operations, nullptr);
    if (fs == nullptr) {
        return fail("fuse_new");
    }
    if (fuse_mount(fs, argv[2]) != 0) {
        return fail("mounting");
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // Ends when killed; the mount goes with the namespace.
    return fuse_loop(fs);
}
