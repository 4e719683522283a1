// An install against the file system's side of it: what it writes to disk before and after
// the exchange, what a kill at each step leaves, and file systems that can't exchange folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "updater_install_fixture.h"

namespace desktop {
namespace {

// One recorded disk call. other is set only for an exchange, where it holds the second path.
struct Step {
    enum class Kind { Flush, Exchange, Remove };
    Kind kind;
    fs::path path;
    fs::path other{};  // of an exchange
};
using StepKind = Step::Kind;

// The real disk, writing down each call before it makes it. It can kill its process instead
// of making call number `kill_at`, and refuse exchanges after the first `exchanges_allowed`
// with `refusal`.
class WatchedDisk : public InstallDisk {
  public:
    // Compared with the number of calls already recorded, so kill_at 0 kills on the very first
    // call, before that call reaches the real disk.
    std::optional<std::size_t> kill_at;
    // The value an exchange returns when refused; 0 lets every exchange through.
    int refusal = 0;
    std::size_t exchanges_allowed = 0;

    int flush(int fd, const fs::path& path) const override {
        note({StepKind::Flush, path});
        return InstallDisk::flush(fd, path);
    }
    int exchange(const fs::path& a, const fs::path& b) const override {
        note({StepKind::Exchange, a, b});
        // Because of the short-circuit, exchanges_ counts only while refusal is set. With
        // exchanges_allowed 1, the first exchange passes (0 >= 1 is false) and the second is
        // refused.
        if (refusal != 0 && exchanges_++ >= exchanges_allowed) {
            return refusal;
        }
        return InstallDisk::exchange(a, b);
    }
    void remove_tree(const fs::path& path) const override {
        note({StepKind::Remove, path});
        InstallDisk::remove_tree(path);
    }

    const std::vector<Step>& steps() const { return steps_; }

  private:
    // Each override notes its call before delegating, so a kill at call n leaves calls 0 to n-1
    // made and call n unmade.
    void note(Step step) const {
        if (kill_at == steps_.size()) {
            ::kill(::getpid(), SIGKILL);
        }
        steps_.push_back(std::move(step));
    }

    // Mutable because the overridden disk calls are const.
    mutable std::vector<Step> steps_;
    mutable std::size_t exchanges_ = 0;
};

// Where the first step from `from` on that `matches` is among `steps`, if anywhere.
template <typename Matches>
std::optional<std::size_t> first_step(const std::vector<Step>& steps, Matches matches,
                                      std::size_t from = 0) {
    // from must not be past steps.size(). The result is an index into the whole of steps, not an
    // offset from from.
    auto found =
        std::find_if(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end(), matches);
    if (found == steps.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - steps.begin());
}

// What the program prints when started through `path`.
std::string output_of(const fs::path& path) {
    // The path is single-quoted for the shell. 2>&1 folds error output into the result, so a
    // program that fails to start can't match the expected text.
    std::FILE* running = ::popen(("'" + path.string() + "' 2>&1").c_str(), "r");
    if (running == nullptr) {
        return "couldn't start";
    }
    std::string output;
    char buffer[256];
    // Stops when fread returns 0, at end of output or on a read error.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, running)) {
        output.append(buffer, n);
    }
    ::pclose(running);
    return output;
}

// Files sharing the prefix with the application. Every test requires them to come through an
// install byte for byte.
const std::vector<Entry> kNeighbours = {
    {"bin/other-tool", Kind::File, "#!/bin/sh\necho other\n", 0755},
    {"share/keyrings/login.keyring", Kind::File, "the user's secrets", 0600},
    {"lib/other-app/other-app", Kind::File, "another app's folder", 0755},
};

const std::string kOldProgram = "#!/bin/sh\necho old version\n";
const std::string kNewProgram = "#!/bin/sh\necho new version\n";

using UpdaterDurability = UpdaterInstall;

TEST_F(UpdaterDurability, WritesTheNewVersionToDiskBeforeTheExchangeAndRemovesTheOldOneLast) {
    const fs::path prefix = installed_prefix("prefix", kNeighbours);
    const fs::path app_folder = prefix / kAppFolder;
    // A scratch name like one an interrupted install leaves beside the application's folder.
    const fs::path leftover = prefix / "lib" / ".orvane-uploader.new-a1B2c3";
    update_test::write_tree(leftover, release_tree("half"));
    auto disk = std::make_shared<WatchedDisk>();

    auto installed = updater(app_folder, disk)
                         .download_and_install(release(release_tree(kNewProgram), keys_), {});
    ASSERT_TRUE(installed) << installed.error();
    const std::vector<Step>& steps = disk->steps();
    const auto flush_of = [&](const fs::path& path) {
        return first_step(
            steps, [&](const Step& s) { return s.kind == StepKind::Flush && s.path == path; });
    };

    // What an install cut short left goes only once the folder holding it is on disk.
    const auto lib_flushed = flush_of(prefix / "lib");
    const auto leftover_removed = first_step(
        steps, [&](const Step& s) { return s.kind == StepKind::Remove && s.path == leftover; });
    ASSERT_TRUE(lib_flushed && leftover_removed);
    EXPECT_LT(*lib_flushed, *leftover_removed);

    // The exchange whose second path is the application's folder. Its first path held the new
    // version, and after the swap it holds the old one.
    const auto exchanged = first_step(steps, [&](const Step& s) {
        return s.kind == StepKind::Exchange && s.other == app_folder;
    });
    ASSERT_TRUE(exchanged);
    const fs::path fresh = steps[*exchanged].path;

    // Every file and folder of the new version was on disk before the exchange.
    std::vector<fs::path> written = {""};
    for (const auto& entry : fs::recursive_directory_iterator(app_folder)) {
        if (!entry.is_symlink()) {
            written.push_back(entry.path().lexically_relative(app_folder));
        }
    }
    // Guards against a walk that finds too little for the ordering check to mean anything.
    EXPECT_GT(written.size(), 5u);
    for (const fs::path& name : written) {
        const auto flushed = flush_of(name.empty() ? fresh : fresh / name);
        ASSERT_TRUE(flushed) << name;
        EXPECT_LT(*flushed, *exchanged) << name;
    }

    // The exchange was on disk before the old version, now at `fresh`, was removed.
    const auto exchange_flushed = first_step(
        steps, [&](const Step& s) { return s.kind == StepKind::Flush && s.path == prefix / "lib"; },
        *exchanged);
    ASSERT_TRUE(exchange_flushed);
    const auto old_removed = first_step(steps, [&](const Step& s) {
        // Matches the removal of a folder strictly enclosing fresh, which is how the old version
        // goes away.
        return s.kind == StepKind::Remove && fresh.string().starts_with(s.path.string() + "/");
    });
    ASSERT_TRUE(old_removed);
    EXPECT_LT(*exchange_flushed, *old_removed);
    // That removal must be the last disk call of the install.
    EXPECT_EQ(*old_removed, steps.size() - 1);
    EXPECT_FALSE(fs::exists(fresh));
}

TEST_F(UpdaterDurability, AKillAtAnyStepLeavesOneWholeVersionThatStarts) {
    const fs::path expected = make_folder("expected");
    update_test::write_tree(expected / "old", release_tree(kOldProgram));
    update_test::write_tree(expected / "new", release_tree(kNewProgram));
    const Release next = release(release_tree(kNewProgram), keys_);

    // The steps of an install that nothing stops.
    auto counted = std::make_shared<WatchedDisk>();
    // An uninterrupted install in its own prefix, run only to learn how many disk calls there are
    // and where the exchange falls.
    const fs::path counting = installed_prefix("counting", {}, kOldProgram);
    ASSERT_TRUE(updater(counting / kAppFolder, counted).download_and_install(next, {}));
    const std::vector<Step>& steps = counted->steps();
    const auto exchanged = first_step(steps, [&](const Step& s) {
        return s.kind == StepKind::Exchange && s.other == counting / kAppFolder;
    });
    ASSERT_TRUE(exchanged);

    for (std::size_t kill_at = 0; kill_at < steps.size(); ++kill_at) {
        SCOPED_TRACE("killed at step " + std::to_string(kill_at));
        fs::remove_all(folder_.path() / "prefix");
        const fs::path prefix = installed_prefix("prefix", kNeighbours, kOldProgram);
        const fs::path app_folder = prefix / kAppFolder;
        const Tree outside = outside_app_folder(snapshot(prefix));
        auto disk = std::make_shared<WatchedDisk>();
        disk->kill_at = kill_at;
        const Updater killed = updater(app_folder, disk);

        // The kill must take down only the child. The parent then inspects what the child left on
        // disk.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::_exit(killed.download_and_install(next, {}) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

        // With the exchange at index 7, kill_at 7 dies before the exchange is made, leaving the
        // old version; kill_at 8 dies after it, leaving the new one.
        const bool is_new = kill_at > *exchanged;
        const fs::path version = expected / (is_new ? "new" : "old");
        const std::string prints = is_new ? "new version\n" : "old version\n";
        EXPECT_EQ(snapshot(app_folder), snapshot(version / kAppFolder));
        Tree around = outside_app_folder(snapshot(prefix));
        std::erase_if(around, [](const auto& e) { return e.first.starts_with("lib/.orvane"); });
        EXPECT_EQ(around, outside);
        EXPECT_EQ(output_of(prefix / "bin" / "orvane-uploader"), prints);
        EXPECT_NE(scratch_beside(prefix), std::vector<std::string>{});

        // The start-up, or else the next install, removes what the killed one left.
        if (kill_at % 2 == 0) {
            remove_update_leftovers(app_folder);
            EXPECT_EQ(snapshot(app_folder), snapshot(version / kAppFolder));
        } else {
            ASSERT_TRUE(updater(app_folder).download_and_install(next, {}));
            EXPECT_EQ(snapshot(app_folder), snapshot(expected / "new" / kAppFolder));
        }
        EXPECT_EQ(scratch_beside(prefix), std::vector<std::string>{});
        EXPECT_EQ(outside_app_folder(snapshot(prefix)), outside);
    }
}

TEST_F(UpdaterDurability, RefusesBeforeDownloadingWhereFoldersCantBeExchanged) {
    const fs::path prefix = installed_prefix("home/ada/.local", kNeighbours);
    const fs::path app_folder = prefix / kAppFolder;
    const Release next = release(release_tree(kNewProgram), keys_);
    const std::string by_hand =
        "the file system that holds " + app_folder.string() +
        " can't swap a folder for another in one step, and without that a crash part-way "
        "could leave no working application, so the update wasn't installed. Download " +
        server_.url("/release") + " and unpack it into " + prefix.string() + " by hand";
    struct Case {
        int refusal;
        std::size_t exchanges_allowed;  // 0: the one before the download is refused
        std::string error;
    };
    const std::vector<Case> cases = {
        {EINVAL, 0, by_hand},
        {ENOSYS, 0, by_hand},
        {EOPNOTSUPP, 0, by_hand},
        {EINVAL, 1, by_hand},
        {EACCES, 0,
         "couldn't write next to the installed application in " + (prefix / "lib").string() +
             ": Permission denied"},
        {EACCES, 1, "couldn't put the new version in place: Permission denied"},
    };
    const Tree before = snapshot(prefix);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.refusal) + " after " + std::to_string(c.exchanges_allowed));
        auto disk = std::make_shared<WatchedDisk>();
        disk->refusal = c.refusal;
        disk->exchanges_allowed = c.exchanges_allowed;
        const int downloads = server_.requests("/release");

        auto installed = updater(app_folder, disk).download_and_install(next, {});
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), c.error);
        EXPECT_EQ(server_.requests("/release") - downloads, c.exchanges_allowed == 0 ? 0 : 1);
        Tree after = snapshot(prefix);
        after.erase(kLock);
        EXPECT_EQ(after, before);
        EXPECT_EQ(scratch_beside(prefix), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace desktop
