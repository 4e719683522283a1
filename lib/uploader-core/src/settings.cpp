#include "uploader-core/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "strict_json.h"

namespace core {
namespace {

using Json = nlohmann::ordered_json;

std::optional<std::string> read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return std::move(text).str();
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

// Writes the bytes and flushes them to disk.
std::expected<void, std::string> write_durably(const std::filesystem::path& path,
                                               std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return std::unexpected(system_error_text(errno));
    }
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
std::expected<void, std::string> keep_defective_aside(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) {
        return {};
    }
    auto text = read_whole(path);
    if (text && parse_settings(*text)) {
        return {};
    }
    auto aside = path;
    aside += ".invalid";
    std::filesystem::rename(path, aside, error);
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
}

}  // namespace

Settings Settings::load(const std::filesystem::path& path) {
    auto text = read_whole(path);
    if (!text) {
        return defaults();
    }
    return parse_settings(*text).value_or(defaults());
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
    auto temporary = path;
    temporary.replace_extension("json.tmp");
    if (auto written = write_durably(temporary, settings_text(*this)); !written) {
        return written;
    }
    if (auto kept = keep_defective_aside(path); !kept) {
        return kept;
    }
    std::filesystem::rename(temporary, path, error);
    if (error) {
        return std::unexpected(error.message());
    }
    return {};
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
