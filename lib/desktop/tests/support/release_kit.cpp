/*
 * Helpers for update tests. Keys and signatures come from the minisign command line, and tars from
 * libarchive or the tar command. Shell commands throw std::runtime_error on any non-zero status.
 * ReleaseServer keeps its answers, request counts and hold state in one State guarded by a mutex.
 * Handlers run on the server's threads while the test thread configures them. A test calls hold,
 * then wait_until_held to know a request is parked, then release_held to let it finish.
 */
#include "update-test/release_kit.h"

#include <archive.h>
#include <archive_entry.h>
#include <httplib.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace update_test {
namespace {

// The command goes through the shell. Any non-zero status, including a shell that can't find the
// program, throws with the command in the message.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

// Single quotes make the shell take spaces and `$` in the path literally.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

TempFolder::TempFolder() {
    // One atomic counter per process, so names like "update-test-<pid>-0" then "-1" differ across
    // threads; the pid separates processes.
    static std::atomic<int> counter = 0;
    path_ = fs::temp_directory_path() /
            ("update-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Clears a leftover folder of the same name before making it afresh.
    fs::remove_all(path_);
    fs::create_directories(path_);
    // Made canonical after creation, so paths built from it match paths the code under test
    // resolves.
    path_ = fs::canonical(path_);
}

TempFolder::~TempFolder() {
    // Uses the error_code overload so the destructor never throws.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string base64(std::string_view bytes) {
    // ENCODED_LEN counts the terminating NUL. For example, 3 bytes give 4 characters plus NUL, so
    // 5; the pop_back below drops the NUL, leaving 4.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::string read_file(const fs::path& path) {
    // Binary mode keeps bytes unchanged; a missing file yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, std::string_view contents) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // lstat reports a link's own mode, not its target's. The mode includes the file-type bits,
        // so a folder and a file with equal permissions still differ.
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        std::string what = "mode " + std::to_string(info.st_mode) + ": ";
        if (entry.is_symlink()) {
            what += "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            what += read_file(entry.path());
        }
        // Lexically: resolving would name a link after what it points at.
        tree[entry.path().lexically_relative(root).string()] = what;
    }
    return tree;
}

// -W makes a key pair without a password, so signing needs no input.
MinisignKeys::MinisignKeys(const fs::path& folder) : folder_(folder) {
    run("minisign -G -W -p " + quoted(folder / "key.pub") + " -s " + quoted(folder / "key.secret") +
        " >/dev/null 2>&1");
    public_key_ = base64(read_file(folder / "key.pub"));
}

std::string MinisignKeys::sign(const fs::path& file, bool legacy) const {
    // The signature is written next to the file and replaced on each call.
    const fs::path signature = file.string() + ".minisig";
    // -l selects the legacy kind; without it, minisign makes the prehashed kind.
    run(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s " +
        quoted(folder_ / "key.secret") + " -t 'release for tests' -x " + quoted(signature) +
        " -m " + quoted(file) + " >/dev/null 2>&1");
    return base64(read_file(signature));
}

void write_archive(const fs::path& to, const std::vector<Entry>& entries) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, to.c_str());
    for (const Entry& item : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_perm(entry, item.mode);
        switch (item.kind) {
            case Entry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.data.size()));
                break;
            case Entry::Kind::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case Entry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, item.data.c_str());
                break;
            // A hard link is a regular-file header naming its target, with no data written.
            case Entry::Kind::Hardlink:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, item.data.c_str());
                break;
            case Entry::Kind::Sparse:
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, static_cast<la_int64_t>(item.size));
                // The sparse map marks only the last byte as data, so `size` must be at least 1.
                archive_entry_sparse_add_entry(entry, static_cast<la_int64_t>(item.size - 1), 1);
                break;
        }
        archive_write_header(out, entry);
        if (item.kind == Entry::Kind::File) {
            archive_write_data(out, item.data.data(), item.data.size());
        } else if (item.kind == Entry::Kind::Sparse) {
            // The writer skips the bytes of the hole and stores only the last one.
            const std::string zeros(1 << 20, '\0');
            // The full length is written in pieces of at most 1 MiB. For example, 2.5 MiB goes out
            // as 1 MiB, 1 MiB and 0.5 MiB.
            for (std::uint64_t left = item.size; left > 0;) {
                const std::size_t piece =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
                archive_write_data(out, zeros.data(), piece);
                left -= piece;
            }
        }
        archive_entry_free(entry);
    }
    // Closing flushes the gzip trailer; freeing comes after.
    archive_write_close(out);
    archive_write_free(out);
}

void tar_folder(const fs::path& to, const fs::path& folder) {
    run("tar -C " + quoted(folder) + " -czf " + quoted(to) + " .");
}

std::vector<std::string> archive_names(const fs::path& archive_path) {
    std::vector<std::string> names;
    archive* in = archive_read_new();
    archive_read_support_filter_gzip(in);
    archive_read_support_format_tar(in);
    archive_read_support_format_gnutar(in);
    // Reads in 64 KiB blocks. An archive that can't be opened gives no names, and reading stops at
    // the first header that isn't ARCHIVE_OK, keeping the names before it.
    if (archive_read_open_filename(in, archive_path.c_str(), 1 << 16) == ARCHIVE_OK) {
        archive_entry* entry = nullptr;
        while (archive_read_next_header(in, &entry) == ARCHIVE_OK) {
            names.emplace_back(archive_entry_pathname(entry));
        }
    }
    archive_read_free(in);
    return names;
}

// Entries are made in the given order, so a hard link's target, named relative to `root`, must
// come earlier.
void write_tree(const fs::path& root, const std::vector<Entry>& entries) {
    for (const Entry& item : entries) {
        const fs::path path = root / item.name;
        fs::create_directories(path.parent_path());
        switch (item.kind) {
            case Entry::Kind::File:
                write_file(path, item.data);
                // Permissions are set after writing, so a read-only mode doesn't stop the write.
                fs::permissions(path, fs::perms(item.mode));
                break;
            case Entry::Kind::Folder:
                fs::create_directories(path);
                fs::permissions(path, fs::perms(item.mode));
                break;
            case Entry::Kind::Symlink:
                // The target is stored as given, so relative targets resolve from the link's
                // folder.
                fs::create_symlink(item.data, path);
                break;
            case Entry::Kind::Hardlink:
                fs::create_hard_link(root / item.data, path);
                break;
            case Entry::Kind::Sparse:
                write_file(path, "");
                // Unlike the archive, this writes no last byte: the file is extended with zeros
                // throughout.
                fs::resize_file(path, item.size);
                break;
        }
    }
}

std::vector<Entry> release_tree(const std::string& program) {
    using Kind = Entry::Kind;
    // Each link climbs as many "../" as its folder is deep. For example,
    // share/icons/hicolor/128x128/apps is five folders down, so five "../" reach the prefix.
    return {
        {"lib/orvane-uploader", Kind::Folder, "", 0755},
        {"lib/orvane-uploader/orvane-uploader", Kind::File, program, 0755},
        {"lib/orvane-uploader/com.orvane.uploader.desktop", Kind::File,
         "[Desktop Entry]\nName=Orvane Uploader\nComment=" + program + "\n"},
        {"lib/orvane-uploader/icons/hicolor/128x128/apps/com.orvane.uploader.png", Kind::File,
         "png of " + program},
        {"lib/orvane-uploader/icons/hicolor/scalable/apps/com.orvane.uploader.svg", Kind::File,
         "<svg>" + program + "</svg>"},
        {"bin/orvane-uploader", Kind::Symlink, "../lib/orvane-uploader/orvane-uploader"},
        {"share/applications/com.orvane.uploader.desktop", Kind::Symlink,
         "../../lib/orvane-uploader/com.orvane.uploader.desktop"},
        {"share/icons/hicolor/128x128/apps/com.orvane.uploader.png", Kind::Symlink,
         "../../../../../lib/orvane-uploader/icons/hicolor/128x128/apps/com.orvane.uploader.png"},
        {"share/icons/hicolor/scalable/apps/com.orvane.uploader.svg", Kind::Symlink,
         "../../../../../lib/orvane-uploader/icons/hicolor/scalable/apps/"
         "com.orvane.uploader.svg"},
    };
}

// Held behind a unique_ptr so its address stays fixed for the handler and thread that capture `s`
// by reference.
struct ReleaseServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards answers, counts, held_path, holding and waiting, which the handler and the test
    // thread share.
    mutable std::mutex mutex;
    std::condition_variable changed;
    struct Answer {
        int status = 200;
        std::string body;
        std::string content_type;
        bool truncated = false;
    };
    std::map<std::string, Answer> answers;
    std::map<std::string, int> counts;
    std::string held_path;
    bool holding = false;
    // Requests parked since the last hold.
    int waiting = 0;
};

ReleaseServer::ReleaseServer() : state_(std::make_unique<State>()) {
    State& s = *state_;
    // ".*" matches every GET path. A path without an answer is still counted before it gets 404.
    s.server.Get(".*", [&s](const httplib::Request& request, httplib::Response& response) {
        std::unique_lock lock(s.mutex);
        // Counted before any hold, so requests() includes parked requests.
        ++s.counts[request.path];
        if (s.holding && request.path == s.held_path) {
            ++s.waiting;
            s.changed.notify_all();
            // Waiting releases the mutex, so other requests and release_held can proceed while
            // this one is parked.
            s.changed.wait(lock, [&] { return !s.holding; });
        }
        auto found = s.answers.find(request.path);
        if (found == s.answers.end()) {
            response.status = 404;
            return;
        }
        // The answer is copied before unlocking, so a later serve can't change a body that is
        // being sent.
        const State::Answer answer = found->second;
        lock.unlock();
        response.status = answer.status;
        if (answer.truncated) {
            // For example, a 10-byte body announces 120 bytes. The provider writes the 10 bytes,
            // then returns false at offset 10.
            const std::size_t announced = answer.body.size() * 2 + 100;
            response.set_content_provider(
                announced, answer.content_type,
                [body = answer.body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                    if (offset < body.size()) {
                        sink.write(body.data() + offset, body.size() - offset);
                        return true;
                    }
                    return false;  // drops the connection short of the announced length
                });
        } else if (!answer.body.empty() || answer.status != 204) {
            response.set_content(answer.body, answer.content_type);
        }
    });
    // Binding before listening gives a free loopback port that url() can report immediately.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // Waits for the listening thread, so requests can be made as soon as the constructor returns.
    while (!s.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ReleaseServer::~ReleaseServer() {
    // Unparks held handlers first, so they can finish before the server stops and its thread is
    // joined.
    release_held();
    state_->server.stop();
    state_->thread.join();
}

std::string ReleaseServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void ReleaseServer::serve(const std::string& path, int status, std::string body,
                          std::string content_type) {
    std::lock_guard lock(state_->mutex);
    // Replaces any earlier answer for the same path.
    state_->answers[path] = {status, std::move(body), std::move(content_type), false};
}

void ReleaseServer::serve_truncated(const std::string& path, std::string body) {
    std::lock_guard lock(state_->mutex);
    state_->answers[path] = {200, std::move(body), "application/octet-stream", true};
}

void ReleaseServer::hold(const std::string& path) {
    std::lock_guard lock(state_->mutex);
    state_->held_path = path;
    state_->holding = true;
    // Only one path is held at a time; a new hold replaces the previous one and resets the count.
    state_->waiting = 0;
}

void ReleaseServer::wait_until_held() {
    std::unique_lock lock(state_->mutex);
    // Returns once at least one request for the held path is parked.
    state_->changed.wait(lock, [&] { return state_->waiting > 0; });
}

void ReleaseServer::release_held() {
    std::lock_guard lock(state_->mutex);
    state_->holding = false;
    state_->changed.notify_all();
}

int ReleaseServer::requests(const std::string& path) const {
    std::lock_guard lock(state_->mutex);
    auto found = state_->counts.find(path);
    // A path never requested counts 0.
    return found == state_->counts.end() ? 0 : found->second;
}

}  // namespace update_test
