#include "failing-fs/failing_fs.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <utility>

// The spawned server inherits this process's environment.
extern char** environ;

namespace failing_fs {
namespace {

// The server's first line, "ready" or "error: <why>", or nothing within `seconds`.
std::optional<std::string> first_line(int fd, int seconds) {
    // Reads until a newline arrives; a poll timeout or error gives nullopt, and end of input
    // returns whatever came before it. The timeout applies to each wait, not to the whole line.
    std::string line;
    pollfd waiting{fd, POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        if (::poll(&waiting, 1, seconds * 1000) <= 0) {
            return std::nullopt;
        }
        char chunk[256];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            break;
        }
        line.append(chunk, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

// SIGKILL followed by waitpid, so the server never lingers as a zombie.
void stop(pid_t server) {
    ::kill(server, SIGKILL);
    int status = 0;
    ::waitpid(server, &status, 0);
}

}  // namespace

std::optional<std::string> unavailable() {
    if (::geteuid() != 0) {
        return "mounting a FUSE file system in a mount namespace of its own needs root";
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        return "there is no usable /dev/fuse";
    }
    return std::nullopt;
}

std::expected<FailingFs, std::string> FailingFs::start(
    const std::filesystem::path& source,
    const std::map<std::string, std::vector<off_t>>& failing_offsets) {
    // mkdtemp fills in the XXXXXX in place, so name then holds the created path.
    char name[] = "/tmp/failing-fs-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
        return std::unexpected("no mount point");
    }
    const std::filesystem::path mount_point = name;
    std::vector<std::string> arguments = {FAILING_FS_SERVER, source.string(), mount_point.string()};
    for (const auto& [file, offsets] : failing_offsets) {
        for (const off_t offset : offsets) {
            arguments.push_back(file + "=" + std::to_string(offset));
        }
    }
    // These pointers point into arguments, which must stay alive until posix_spawn has run.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2];
    // O_CLOEXEC keeps both ends out of the child except for the write end duplicated onto its
    // stdout.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::rmdir(name);
        return std::unexpected("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t server = -1;
    const int spawned =
        ::posix_spawn(&server, FAILING_FS_SERVER, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // The parent's write end is already closed, so the pipe reaches end of input once the server
    // exits.
    if (spawned != 0) {
        ::close(out[0]);
        ::rmdir(name);
        return std::unexpected("the server didn't start");
    }
    const std::optional<std::string> line = first_line(out[0], 10);
    ::close(out[0]);
    // A timeout compares unequal to "ready" as well and is reported as no answer.
    if (line != "ready") {
        stop(server);
        ::rmdir(name);
        return std::unexpected("the file system wasn't mounted: " + line.value_or("no answer"));
    }
    const std::filesystem::path root =
        "/proc/" + std::to_string(server) + "/root" + mount_point.string();
    return FailingFs(server, mount_point, root);
}

FailingFs::FailingFs(FailingFs&& other) noexcept
    : server_(std::exchange(other.server_, -1)),
      mount_point_(std::move(other.mount_point_)),
      root_(std::move(other.root_)) {}

FailingFs::~FailingFs() {
    if (server_ < 0) {
        return;
    }
    stop(server_);
    ::rmdir(mount_point_.c_str());
}

}  // namespace failing_fs
