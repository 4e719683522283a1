/*
 * Finds the saved-variable files of each source under the given roots. Each root becomes game
 * folders, each game folder's WTF/Account subfolders become accounts, and each source is looked up
 * in an account either once or under every realm and character folder. Only existing regular files
 * are kept, stamped with size and modification time, and the result has one entry per path in
 * PathLess order.
 */
#include "uploader-core/discover.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "path_names.h"
#include "savedvars/utf8.h"
#include "uploader-core/path_order.h"

namespace core {

namespace fs = std::filesystem;

namespace {

// This path is stored in every found file whether or not the file exists.
constexpr std::string_view kCoreFile = "Orvane.lua";

// At least three bytes, starting and ending with '_': "_x_" qualifies, "__" does not.
bool is_flavour_name(std::string_view name) {
    return name.size() >= 3 && name.front() == '_' && name.back() == '_';
}

// Lossy conversion, so a folder name that isn't valid UTF-8 still gives text.
std::string name_text(std::string_view name) {
    return savedvars::utf8::lossy(name);
}

std::optional<std::string> name_of(const std::string& path) {
    auto name = last_name(path);
    if (!name)
        return std::nullopt;
    return name_text(*name);
}

// The directories in a folder, links followed, in the order of the listing.
std::vector<std::string> subdirs(const std::string& folder) {
    // An error opening or advancing the listing ends it quietly, and an entry whose type can't be
    // read is skipped.
    std::vector<std::string> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (fs::is_directory(it->path(), type_ec))
            out.push_back(it->path().string());
    }
    return out;
}

std::string join(const std::string& folder, std::string_view name) {
    return (fs::path(folder) / fs::path(name)).string();
}

// A root named WTF in any case stands for its parent, a root with a flavour name is itself a game
// folder, and any other root, including one ending in no name, contributes its flavour-named
// subfolders.
std::vector<std::string> game_dirs(const std::string& root) {
    auto components = path_components(root);
    if (!components.empty() && components.back().kind == PathComponent::Kind::Name) {
        std::string_view name = components.back().text;
        if (name.size() == 3 && equals_ignoring_ascii_case(name, "WTF")) {
            auto parent = parent_path(root);
            // A WTF folder at the top of the path has no parent and yields nothing.
            if (!parent)
                return {};
            return {std::string(*parent)};
        }
        if (is_flavour_name(name))
            return {root};
    }
    std::vector<std::string> out;
    for (auto& dir : subdirs(root)) {
        auto name = last_name(dir);
        if (name && is_flavour_name(*name))
            out.push_back(std::move(dir));
    }
    return out;
}

// modified holds whole seconds and stays empty for times before the epoch.
struct Metadata {
    bool regular = false;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> modified;
};

std::optional<Metadata> metadata(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a regular file counts as regular and reports the target's
    // size.
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    Metadata m;
    m.regular = S_ISREG(st.st_mode);
    m.bytes = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0)
        m.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
    return m;
}

struct AccountFolder {
    std::string path;
    std::string game_folder;
    std::string account;
};

// A missing path or anything but a regular file is dropped; otherwise size and time are filled in.
void add_if_regular(FoundFile file, std::vector<FoundFile>& out) {
    auto meta = metadata(file.path);
    if (!meta || !meta->regular)
        return;
    file.bytes = meta->bytes;
    file.modified = meta->modified;
    out.push_back(std::move(file));
}

void find_in_account(const AccountFolder& account, const sources::Source& source,
                     std::vector<FoundFile>& out) {
    const std::string saved = join(account.path, "SavedVariables");
    FoundFile base;
    base.source = std::string(source.id());
    base.game_folder = account.game_folder;
    base.account = account.account;
    base.core_file = join(saved, kCoreFile);
    // A per-account source is one file in the account's SavedVariables, with realm and character
    // left empty, so to_json writes null for them.
    if (source.scope() == sources::Scope::PerAccount) {
        FoundFile file = base;
        file.path = join(saved, source.file_name());
        add_if_regular(std::move(file), out);
        return;
    }
    for (const auto& realm : subdirs(account.path)) {
        std::string realm_name = name_of(realm).value_or("");
        // The account's own SavedVariables folder sits beside the realm folders and is not a
        // realm.
        if (realm_name == "SavedVariables")
            continue;
        for (const auto& character : subdirs(realm)) {
            FoundFile file = base;
            file.path = join(join(character, "SavedVariables"), source.file_name());
            file.realm = realm_name;
            file.character = name_of(character).value_or("");
            add_if_regular(std::move(file), out);
        }
    }
}

}  // namespace

std::vector<FoundFile> find_files(std::span<const std::string> roots,
                                  const sources::SourceList& sources) {
    std::vector<FoundFile> found;
    for (const auto& root : roots) {
        for (const auto& game_dir : game_dirs(root)) {
            auto game_folder = name_of(game_dir);
            if (!game_folder)
                continue;
            for (auto& account_dir : subdirs(join(join(game_dir, "WTF"), "Account"))) {
                // Every source is tried in every account folder under WTF/Account of each game
                // folder.
                AccountFolder account{account_dir, *game_folder, name_of(account_dir).value_or("")};
                for (const auto& source : sources) {
                    find_in_account(account, *source, found);
                }
            }
        }
    }
    // Equal paths are one key, so of the files found more than once the first stays.
    std::map<std::string, FoundFile, PathLess> by_path;
    for (auto& file : found) {
        // The key is copied before file is moved into the map; try_emplace moves file only when
        // the key is new.
        std::string key = file.path;
        by_path.try_emplace(std::move(key), std::move(file));
    }
    std::vector<FoundFile> out;
    out.reserve(by_path.size());
    // Walking the map yields the files in PathLess order, not in the order they were found.
    for (auto& [path, file] : by_path)
        out.push_back(std::move(file));
    return out;
}

}  // namespace core
