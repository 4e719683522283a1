#include "release_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace desktop::detail {
namespace {

struct ReadDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

std::unexpected<std::string> refuse(const std::string& why) {
    return std::unexpected("the update archive " + why);
}

// A path inside the tree: relative, not empty, no "." or ".." step.
bool stays_inside(std::string_view path) {
    if (path.empty() || path.starts_with('/')) {
        return false;
    }
    while (!path.empty()) {
        std::size_t end = std::min(path.find('/'), path.size());
        std::string_view step = path.substr(0, end);
        if (step == "..") {
            return false;
        }
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return true;
}

// Why an entry can't be unpacked, or none.
std::optional<std::string> entry_fault(archive_entry* entry) {
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || !stays_inside(name)) {
        return "holds a path outside its folder (" + std::string(name ? name : "") + ")";
    }
    if (const char* target = archive_entry_hardlink(entry)) {
        if (!stays_inside(target)) {
            return "holds a link that leaves its folder (" + std::string(name) + ")";
        }
        return std::nullopt;
    }
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG:
        case AE_IFDIR:
            return std::nullopt;
        case AE_IFLNK: {
            // Relative without "..", so no chain of links can climb out of the tree.
            const char* target = archive_entry_symlink(entry);
            if (target == nullptr || !stays_inside(target)) {
                return "holds a link that leaves its folder (" + std::string(name) + ")";
            }
            return std::nullopt;
        }
        default:
            return "holds something that isn't a file, folder or link (" + std::string(name) + ")";
    }
}

std::string joined(const std::filesystem::path& root, const char* relative) {
    return (root / relative).string();
}

std::string error_of(archive* a) {
    const char* text = archive_error_string(a);
    return text != nullptr ? text : "unknown error";
}

}  // namespace

std::expected<void, std::string> unpack_release(const std::filesystem::path& archive_path,
                                                const std::filesystem::path& into) {
    // Resolved, so that the link checks below never meet a link above the tree.
    std::error_code error;
    const std::filesystem::path root = std::filesystem::canonical(into, error);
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
    bool any = false;
    archive_entry* entry = nullptr;
    while (true) {
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        if (status != ARCHIVE_OK) {
            return refuse("is damaged: " + error_of(reader.get()));
        }
        if (auto fault = entry_fault(entry)) {
            return refuse(*fault);
        }
        any = true;
        archive_entry_set_pathname(entry, joined(root, archive_entry_pathname(entry)).c_str());
        if (const char* target = archive_entry_hardlink(entry)) {
            archive_entry_set_hardlink(entry, joined(root, target).c_str());
        }
        // No set-user-id, set-group-id or sticky bits from a download.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
            return refuse("couldn't be unpacked: " + error_of(writer.get()));
        }
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        while ((status = archive_read_data_block(reader.get(), &block, &size, &offset)) ==
               ARCHIVE_OK) {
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
    if (!any) {
        return refuse("is empty");
    }
    return {};
}

}  // namespace desktop::detail
