/*
 * Manages a desktop entry named after the identifier in the "autostart" folder of the user's
 * config folder. entry_text builds the entry: the executable and its arguments are each quoted for
 * Exec, and the whole line is escaped as a string value. set_enabled replaces the entry through a
 * temporary file and a rename, or removes it. enabled reports whether the entry exists and is not
 * marked hidden. own_executable reads the running program's path from /proc/self/exe.
 */
#include "desktop/login_item.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "desktop/config_folder.h"

namespace desktop {
namespace {

// A string value of a desktop entry: backslash, and the line breaks and tabs that would
// end or blur the line, escaped.
std::string string_value(std::string_view text) {
    // Each special character becomes two characters. For example, "a<tab>b" becomes a, backslash,
    // t, b, so the value stays on one line.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Builds messages such as "can't read /home/u/.config/autostart/x.desktop: No such file or
// directory".
std::string failed(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Strips spaces and tabs from both ends. A line that is all blanks gives an empty view, so
// find_last_not_of is never reached with npos.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a "Hidden=true" line stands in the entry's [Desktop Entry] group.
bool marked_hidden(std::istream& in) {
    std::string line;
    bool in_entry_group = false;
    while (std::getline(in, line)) {
        std::string_view text = line;
        // Every header line switches the group, so a Hidden=true under any other group is ignored.
        // Header lines are compared untrimmed, so "[Desktop Entry] " with a trailing space doesn't
        // count as the entry group.
        if (text.starts_with('[')) {
            in_entry_group = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        // The key and the value are trimmed, so "Hidden = true" counts. The comparison is
        // case-sensitive, so "True" doesn't.
        if (in_entry_group && equals != std::string_view::npos &&
            trimmed(text.substr(0, equals)) == "Hidden" &&
            trimmed(text.substr(equals + 1)) == "true") {
            return true;
        }
    }
    return false;
}

}  // namespace

// First wraps the argument in double quotes and backslash-escapes the four characters that stay
// special inside them. Then it doubles every percent sign. For example, a$b%c becomes "a\$b%%c".
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    // A literal percent sign is written twice: a single one starts a field code.
    std::string out;
    for (char c : quoted) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

// Returns an empty path when the link can't be read.
std::filesystem::path own_executable() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

LoginItem::LoginItem(std::string identifier, std::string name, std::filesystem::path executable,
                     std::vector<std::string> arguments)
    : identifier_(std::move(identifier)),
      name_(std::move(name)),
      executable_(std::move(executable)),
      arguments_(std::move(arguments)) {}

// The config folder's error is passed on unchanged.
std::expected<std::filesystem::path, std::string> LoginItem::entry_path() const {
    auto config = user_config_folder();
    if (!config) {
        return config;
    }
    return *config / "autostart" / (identifier_ + ".desktop");
}

// The Exec value is escaped twice: once per argument by exec_argument, then again as a string
// value. For example, the argument a"b becomes "a\"b" and is written in the file as "a\\"b".
std::string LoginItem::entry_text() const {
    std::string exec = exec_argument(executable_.string());
    for (const std::string& argument : arguments_) {
        exec += ' ';
        exec += exec_argument(argument);
    }
    return "[Desktop Entry]\nType=Application\nName=" + string_value(name_) +
           "\nExec=" + string_value(exec) + "\nTerminal=false\nNoDisplay=true\n";
}

std::expected<bool, std::string> LoginItem::enabled() const {
    auto path = entry_path();
    if (!path) {
        return std::unexpected(path.error());
    }
    std::error_code error;
    // An entry that doesn't exist means disabled. Only a failure to check for it is an error.
    if (!std::filesystem::exists(*path, error)) {
        if (error) {
            return std::unexpected(failed("can't read", *path, error.value()));
        }
        return false;
    }
    std::ifstream in(*path);
    if (!in) {
        return std::unexpected(failed("can't read", *path, errno));
    }
    // An entry that exists is enabled unless it carries Hidden=true in its [Desktop Entry] group.
    return !marked_hidden(in);
}

std::expected<void, std::string> LoginItem::set_enabled(bool enabled) const {
    auto path = entry_path();
    if (!path) {
        return std::unexpected(path.error());
    }
    std::error_code error;
    // std::filesystem::remove reports no error for a file that isn't there, so disabling twice
    // succeeds.
    if (!enabled) {
        std::filesystem::remove(*path, error);
        if (error) {
            return std::unexpected(failed("can't remove", *path, error.value()));
        }
        return {};
    }
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) {
        return std::unexpected(failed("can't make the folder", path->parent_path(), error.value()));
    }
    // The entry is written to "<identifier>.desktop.tmp" beside its final name and renamed over
    // it, so the entry is replaced as a whole and never seen half-written.
    auto temporary = *path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << entry_text();
        out.flush();
        // The flush makes write failures show in the stream state. errno is saved before remove()
        // can overwrite it.
        if (!out) {
            int cause = errno;
            std::filesystem::remove(temporary, error);
            return std::unexpected(failed("can't write", temporary, cause));
        }
    }
    // If the rename fails, the temporary file is removed and the error is reported against the
    // entry's final path.
    std::filesystem::rename(temporary, *path, error);
    if (error) {
        int cause = error.value();
        std::filesystem::remove(temporary, error);
        return std::unexpected(failed("can't write", *path, cause));
    }
    return {};
}

}  // namespace desktop
