#pragma once
// What update tests need around the updater: a scratch folder, minisign keys and signatures
// made by the minisign tool, release archives with any entries, and an update feed served on
// 127.0.0.1.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace update_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

std::string base64(std::string_view bytes);
std::string read_file(const fs::path& path);
void write_file(const fs::path& path, std::string_view contents);

// Every file, folder and link under `root` with its kind, mode and contents or target.
std::map<std::string, std::string> snapshot(const fs::path& root);

// A key pair made by `minisign -G`, without a password.
class MinisignKeys {
  public:
    explicit MinisignKeys(const fs::path& folder);
    // The base64 text of the public-key file, as the updater is configured with it.
    const std::string& public_key() const { return public_key_; }
    // The base64 text of the signature file that `minisign -S` makes for `file`.
    std::string sign(const fs::path& file, bool legacy = false) const;

  private:
    fs::path folder_;
    std::string public_key_;
};

struct Entry {
    // A sparse file is `size` bytes long and, but for its last byte, a hole.
    enum class Kind { File, Folder, Symlink, Hardlink, Sparse };
    std::string name;
    Kind kind = Kind::File;
    std::string data{};  // the contents, or the link's target
    int mode = 0644;
    std::uint64_t size = 0;  // of a sparse file
};

// A gzip tar holding exactly `entries`, whatever their names.
void write_archive(const fs::path& to, const std::vector<Entry>& entries);

// A gzip tar of everything in `folder`, made by `tar -C folder -czf to .`: its first entry
// is "./" and every name starts with "./".
void tar_folder(const fs::path& to, const fs::path& folder);

// The names of the entries in a gzip tar, in order.
std::vector<std::string> archive_names(const fs::path& archive);

// Makes `entries` under `root`, as unpacking an archive of them would.
void write_tree(const fs::path& root, const std::vector<Entry>& entries);

// The tree a release installs under its prefix: the application's folder
// "lib/orvane-uploader" with the executable (whose contents are `program`), the desktop
// entry and icons, and relative links into it from "bin/" and "share/". The desktop entry
// and icons differ between programs too.
std::vector<Entry> release_tree(const std::string& program);

// The application's folder under a prefix, and where the links into it are.
inline const fs::path kAppFolder = "lib/orvane-uploader";
inline const std::vector<fs::path> kLinksIntoAppFolder = {
    "bin/orvane-uploader", "share/applications/com.orvane.uploader.desktop",
    "share/icons/hicolor/128x128/apps/com.orvane.uploader.png",
    "share/icons/hicolor/scalable/apps/com.orvane.uploader.svg"};

// An HTTP server on 127.0.0.1 answering set paths; others get 404.
class ReleaseServer {
  public:
    ReleaseServer();
    ~ReleaseServer();

    std::string url(std::string_view path) const;
    void serve(const std::string& path, int status, std::string body,
               std::string content_type = "application/octet-stream");
    // Answers with this body but announces a longer one, then closes the connection.
    void serve_truncated(const std::string& path, std::string body);
    // Requests of `path` wait until `release_held` is called.
    void hold(const std::string& path);
    void wait_until_held();
    void release_held();
    int requests(const std::string& path) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace update_test
