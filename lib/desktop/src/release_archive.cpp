#include "release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace desktop::detail {
namespace {

namespace fs = std::filesystem;

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::unexpected<std::string> refuse(const std::string& why) {
    return std::unexpected("the update archive " + why);
}

// The steps of a relative path, without "." and empty ones; none for an absolute path.
std::optional<std::vector<std::string_view>> steps_of(std::string_view path) {
    if (path.empty() || path.starts_with('/')) {
        return std::nullopt;
    }
    std::vector<std::string_view> steps;
    while (!path.empty()) {
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view step = path.substr(0, end);
        if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return steps;
}

// A path inside the tree: relative, no ".." step.
bool stays_inside(std::string_view path) {
    auto steps = steps_of(path);
    return steps && !steps->empty() && std::ranges::find(*steps, "..") == steps->end();
}

// How many folders a link's target climbs before it only descends ("../../lib/x" climbs
// two), or none when it is absolute or climbs again after descending. A link whose own folder
// is at least that deep, through real folders only, lands inside the tree; every link it
// passes through then does the same, so no chain of links leaves the tree.
std::optional<std::size_t> climbs(std::string_view target) {
    auto steps = steps_of(target);
    if (!steps) {
        return std::nullopt;
    }
    const auto first_down = std::ranges::find_if(*steps, [](auto s) { return s != ".."; });
    if (std::find(first_down, steps->end(), "..") != steps->end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(first_down - steps->begin());
}

// How many folders deep the entry at `path` lies (0 at the top).
std::size_t depth_of(std::string_view path) {
    auto steps = steps_of(path);
    return steps && !steps->empty() ? steps->size() - 1 : 0;
}

bool link_stays_inside(std::string_view path, const char* target) {
    if (target == nullptr) {
        return false;
    }
    auto up = climbs(target);
    return up && *up <= depth_of(path);
}

// The top folder itself, as "./" or ".", which `tar -C tree .` writes first.
bool is_top(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    auto steps = name != nullptr ? steps_of(name) : std::nullopt;
    return steps && steps->empty() && archive_entry_filetype(entry) == AE_IFDIR &&
           archive_entry_hardlink(entry) == nullptr;
}

// `path` inside `root`, without its "." steps.
fs::path under(const fs::path& root, std::string_view path) {
    fs::path joined = root;
    const auto steps = steps_of(path);
    for (std::string_view step : steps.value_or(std::vector<std::string_view>{})) {
        joined /= step;
    }
    return joined;
}

// Why an entry can't be unpacked into `root`, or none.
std::optional<std::string> entry_fault(archive_entry* entry, const fs::path& root) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !stays_inside(name)) {
        return "holds a path outside its folder (" + std::string(name ? name : "") + ")";
    }
    if (const char* target = archive_entry_hardlink(entry)) {
        if (!stays_inside(target)) {
            return "holds a link that leaves its folder (" + std::string(name) + ")";
        }
        // A hard link to a symbolic link is a symbolic link elsewhere, where its target
        // means another place.
        struct stat linked {};
        if (::lstat(under(root, target).c_str(), &linked) == 0 && S_ISLNK(linked.st_mode)) {
            return "holds a hard link to a link (" + std::string(name) + ")";
        }
        return std::nullopt;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return std::nullopt;
        case AE_IFLNK:
            if (!link_stays_inside(name, archive_entry_symlink(entry))) {
                return "holds a link that leaves its folder (" + std::string(name) + ")";
            }
            return std::nullopt;
        default:
            return "holds something that isn't a file, folder or link (" + std::string(name) + ")";
    }
}

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

std::string mebibytes(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

}  // namespace

std::expected<void, std::string> unpack_release(const fs::path& archive_path, const fs::path& into,
                                                const UnpackLimits& limits) {
    // Resolved, so that the link checks below never meet a link above the tree.
    std::error_code error;
    const fs::path root = fs::canonical(into, error);
    if (error) {
        return std::unexpected("couldn't open " + into.string() + ": " + error.message());
    }
    std::unique_ptr<archive, ReadDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriteDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) {
        return refuse("couldn't be opened");
    }
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_read_support_format_gnutar(reader.get());
    // Entry names are made absolute under `root` below, so the absolute-path guard of the
    // writer can't be used; names are checked as they come instead.
    archive_write_disk_set_options(
        writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                          ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
        return refuse("isn't a gzip tar archive: " + error_of(reader.get()));
    }
    const auto too_large = [&] {
        return refuse("unpacks to more than " + mebibytes(limits.max_bytes));
    };
    std::size_t entries = 0;
    std::uint64_t bytes = 0;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return refuse("is damaged: " + error_of(reader.get()));
        }
        if (++entries > limits.max_entries) {
            return refuse("holds more than " + std::to_string(limits.max_entries) +
                          " files and folders");
        }
        if (is_top(entry)) {
            continue;  // the folder unpacked into, which keeps its own mode
        }
        if (auto fault = entry_fault(entry, root)) {
            return refuse(*fault);
        }
        // The size a file announces, before any of it is written; sparse files count whole.
        const std::uint64_t announced =
            archive_entry_size_is_set(entry) != 0 && archive_entry_size(entry) > 0
                ? static_cast<std::uint64_t>(archive_entry_size(entry))
                : 0;
        if (announced > limits.max_bytes - bytes) {
            return too_large();
        }
        const std::uint64_t start = bytes;
        bytes += announced;
        archive_entry_set_pathname(entry, under(root, archive_entry_pathname(entry)).c_str());
        if (const char* target = archive_entry_hardlink(entry)) {
            archive_entry_set_hardlink(entry, under(root, target).c_str());
        }
        // No set-user-id, set-group-id or sticky bits from a download; folders stay ours, and
        // files readable by us, so that the install can write them through to disk.
        mode_t mode = archive_entry_perm(entry) & 0777;
        if (archive_entry_filetype(entry) == AE_IFDIR) {
            mode |= 0700;
        } else {
            mode |= 0400;
        }
        archive_entry_set_perm(entry, mode);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return refuse("couldn't be unpacked: " + error_of(writer.get()));
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
               ARCHIVE_OK) {
            // The data never goes past what the entry announced; counted again all the same.
            const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
            if (end > limits.max_bytes - start) {
                return too_large();
            }
            bytes = std::max(bytes, start + end);
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                return refuse("couldn't be unpacked: " + error_of(writer.get()));
            }
        }
        if (status != ARCHIVE_EOF) {
            return refuse("is damaged: " + error_of(reader.get()));
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            return refuse("couldn't be unpacked: " + error_of(writer.get()));
        }
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        return refuse("couldn't be unpacked: " + error_of(writer.get()));
    }
    if (entries == 0) {
        return refuse("is empty");
    }
    return {};
}

std::expected<fs::path, std::string> release_app_folder(const fs::path& unpacked,
                                                        const fs::path& release_folder,
                                                        const fs::path& executable) {
    const fs::path folder = unpacked / release_folder;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return refuse("has no folder " + release_folder.string());
    }
    const fs::path program = folder / executable;
    if (::lstat(program.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IXUSR) == 0) {
        return refuse("has no program at " + (release_folder / executable).string());
    }
    // Only this folder is installed: a link in it that climbs out would point into whatever
    // lies beside the installed folder.
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        if (!entry->is_symlink()) {
            continue;
        }
        // Lexically: resolving would follow the very link under test.
        const std::string inside = entry->path().lexically_relative(folder).string();
        std::error_code unreadable;
        const std::string target = fs::read_symlink(entry->path(), unreadable).string();
        if (unreadable || !link_stays_inside(inside, target.c_str())) {
            return refuse("holds a link that leaves the application's folder (" +
                          (release_folder / inside).string() + ")");
        }
    }
    if (error) {
        return std::unexpected("couldn't read the unpacked update: " + error.message());
    }
    return folder;
}

}  // namespace desktop::detail
