#include "uploader-core/settings.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "strict_json.h"

namespace core {
namespace {

using Json = nlohmann::ordered_json;

// Which file a path named when it was looked at.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileId{status.st_dev, status.st_ino};
}

// The whole text of an open file, or none when it holds more than `limit` bytes or
// can't be read.
std::optional<std::string> read_up_to(int fd, std::size_t limit) {
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return std::nullopt;
        }
        if (n == 0) {
            return text;
        }
        if (static_cast<std::size_t>(n) > limit - text.size()) {
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

struct SettingsFile {
    std::optional<FileId> id;         // none when nothing is there
    std::optional<std::string> text;  // none when it isn't a readable regular file in the limit
};

// Reads the settings file without ever waiting: only a regular file is read (a FIFO,
// a device or a folder is not), and only up to the size limit.
SettingsFile read_settings_file(const std::filesystem::path& path) {
    SettingsFile file;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return file;
    }
    file.id = FileId{status.st_dev, status.st_ino};
    if (!S_ISREG(status.st_mode)) {
        return file;
    }
    // Non-blocking all the same: the path may name something else by the time it opens.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return file;
    }
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) <= kMaxSettingsFileBytes) {
        file.id = FileId{status.st_dev, status.st_ino};
        file.text = read_up_to(fd, kMaxSettingsFileBytes);
    }
    ::close(fd);
    return file;
}

std::optional<std::vector<std::string>> strings(const Json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const Json& item : value) {
        if (!item.is_string()) {
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

bool read_bool(const Json& value, bool& out) {
    if (!value.is_boolean()) {
        return false;
    }
    out = value.get<bool>();
    return true;
}

// The settings of a file's text, or none when the text isn't valid settings.
std::optional<Settings> parse_settings(std::string_view text) {
    auto doc = detail::parse_strict_json(text);
    if (!doc || !doc->value.is_object()) {
        return std::nullopt;
    }
    for (const char* key : {"serverUrl", "extraFolders", "autoUpload", "excludedCharacters",
                            "lastUploaded", "trayNoticeShown"}) {
        if (doc->is_repeated({key})) {
            return std::nullopt;
        }
    }
    Settings settings;
    for (const auto& [key, value] : doc->value.items()) {
        if (key == "serverUrl") {
            if (!value.is_string()) {
                return std::nullopt;
            }
            settings.server_url = value.get<std::string>();
        } else if (key == "extraFolders") {
            auto folders = strings(value);
            if (!folders) {
                return std::nullopt;
            }
            settings.extra_folders = std::move(*folders);
        } else if (key == "autoUpload") {
            if (!read_bool(value, settings.auto_upload)) {
                return std::nullopt;
            }
        } else if (key == "excludedCharacters") {
            auto keys = strings(value);
            if (!keys) {
                return std::nullopt;
            }
            settings.excluded_characters = {keys->begin(), keys->end()};
        } else if (key == "lastUploaded") {
            if (!value.is_object()) {
                return std::nullopt;
            }
            for (const auto& [path, seconds] : value.items()) {
                if (!seconds.is_number_unsigned()) {
                    return std::nullopt;
                }
                settings.last_uploaded.insert_or_assign(path, seconds.get<std::uint64_t>());
            }
        } else if (key == "trayNoticeShown") {
            if (!read_bool(value, settings.tray_notice_shown)) {
                return std::nullopt;
            }
        }
    }
    return settings;
}

std::string system_error_text(int error) {
    return std::generic_category().message(error);
}

// Eight letters or digits that no one can guess ahead of the save.
std::string random_suffix() {
    static constexpr std::string_view kLetters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Unguessable is a nicety here: O_EXCL already keeps every save's file its own.
        const auto seed = static_cast<std::uint64_t>(
                              std::chrono::steady_clock::now().time_since_epoch().count()) ^
                          static_cast<std::uint64_t>(::getpid()) << 40;
        std::memcpy(bytes, &seed, sizeof bytes);
    }
    std::string suffix;
    for (unsigned char byte : bytes) {
        suffix += kLetters[byte % kLetters.size()];
    }
    return suffix;
}

// A new file of this save's own beside the settings file: never one that exists, never
// through a link, so no other save and nothing planted there can share it.
std::expected<std::pair<int, std::filesystem::path>, std::string> create_temporary(
    const std::filesystem::path& path) {
    auto stem = path;
    stem.replace_extension("json.tmp");
    for (int attempt = 0;; ++attempt) {
        auto temporary = stem;
        temporary += "." + random_suffix();
        const int fd =
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return std::pair{fd, temporary};
        }
        if (errno != EEXIST || attempt == 99) {
            return std::unexpected(system_error_text(errno));
        }
    }
}

// Writes the bytes and flushes them to disk; closes the file either way.
std::expected<void, std::string> write_durably(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return std::unexpected(system_error_text(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(system_error_text(error));
    }
    if (::close(fd) != 0) {
        return std::unexpected(system_error_text(errno));
    }
    return {};
}

// A settings file that exists but isn't valid settings is kept as "<file>.invalid".
// What another save put there since it was read is left alone.
std::expected<void, std::string> keep_defective_aside(const std::filesystem::path& path) {
    const SettingsFile file = read_settings_file(path);
    if (!file.id || (file.text && parse_settings(*file.text))) {
        return {};
    }
    if (file_id(path) != file.id) {
        return {};
    }
    auto aside = path;
    aside += ".invalid";
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(system_error_text(errno));
    }
    return {};
}

}  // namespace

Settings Settings::load(const std::filesystem::path& path) {
    const SettingsFile file = read_settings_file(path);
    if (!file.text) {
        return defaults();
    }
    return parse_settings(*file.text).value_or(defaults());
}

std::string settings_text(const Settings& settings) {
    Json last_uploaded = Json::object();
    for (const auto& [path, seconds] : settings.last_uploaded) {
        last_uploaded[path] = seconds;
    }
    Json out = Json::object();
    out["serverUrl"] = settings.server_url;
    out["extraFolders"] = settings.extra_folders;
    out["autoUpload"] = settings.auto_upload;
    out["excludedCharacters"] = settings.excluded_characters;
    out["lastUploaded"] = std::move(last_uploaded);
    out["trayNoticeShown"] = settings.tray_notice_shown;
    // Paths are UTF-8 on every system the uploader finds them on; a stray invalid byte is
    // written as U+FFFD rather than failing the whole save.
    return out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> Settings::save(const std::filesystem::path& path) const {
    std::error_code error;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) {
            return std::unexpected(error.message());
        }
    }
    auto temporary = create_temporary(path);
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    const auto& [fd, temporary_path] = *temporary;
    auto saved = write_durably(fd, settings_text(*this));
    if (saved) {
        saved = keep_defective_aside(path);
    }
    if (saved && ::rename(temporary_path.c_str(), path.c_str()) != 0) {
        saved = std::unexpected(system_error_text(errno));
    }
    if (!saved) {
        ::unlink(temporary_path.c_str());
    }
    return saved;
}

std::set<std::string> Settings::excluded_for(std::string_view source_id) const {
    const std::string prefix = std::string(source_id) + ":";
    std::set<std::string> guids;
    for (const std::string& key : excluded_characters) {
        if (key.starts_with(prefix)) {
            guids.insert(key.substr(prefix.size()));
        }
    }
    return guids;
}

std::string character_key(std::string_view source_id, std::string_view guid) {
    return std::string(source_id) + ":" + std::string(guid);
}

}  // namespace core
