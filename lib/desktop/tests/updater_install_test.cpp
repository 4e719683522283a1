// Installs of real signed release archives into install prefixes that other programs and the
// user share with the application: only the application's folder may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <future>

#include "updater_install_fixture.h"

namespace desktop {
namespace {

// What shares a prefix with the application; the prefix lies at `folder` in the test's folder.
struct Prefix {
    std::string folder;
    std::vector<Entry> neighbours;
};

const std::vector<Prefix> kPrefixes = {
    {"home/ada/.local",
     {
         {"bin/other-tool", Kind::File, "#!/bin/sh\necho other\n", 0755},
         {"share/keyrings/login.keyring", Kind::File, "the user's secrets", 0600},
         {"share/Trash/files/x", Kind::File, "deleted, not gone"},
         {"share/recently-used.xbel", Kind::File, "<xbel version=\"1.0\"/>"},
         {"share/applications/other.desktop", Kind::File, "[Desktop Entry]\nName=Other\n"},
         {"share/icons/hicolor/128x128/apps/other.png", Kind::File, "other png"},
         {"lib/python3.11/site-packages/tool.py", Kind::File, "print('tool')\n"},
     }},
    {"usr/local",
     {
         {"bin/other", Kind::File, "other program", 0755},
         {"lib/libother.so.1", Kind::File, "library", 0755},
         {"lib/libother.so", Kind::Symlink, "libother.so.1"},
         {"lib/other-app/other-app", Kind::File, "another app's folder", 0755},
         {"include/other.h", Kind::File, "#pragma once\n"},
         {"share/man/man1/other.1", Kind::File, ".TH OTHER 1\n"},
         {"share/applications/other.desktop", Kind::File, "[Desktop Entry]\nName=Other\n"},
     }},
    {"opt/orvane-uploader", {}},
};

// For each prefix the test installs twice in a row: first a release with the current signature
// form, then one with the legacy form. The second install therefore replaces a folder that the
// first one put there. Both are checked against the surroundings snapshot taken before either
// install ran.
TEST_F(UpdaterInstall, ReplacesTheApplicationsFolderAndNothingElse) {
    for (const Prefix& prefix_case : kPrefixes) {
        // Labels every failure below with the prefix it happened in, since the same checks repeat
        // for all three prefixes.
        SCOPED_TRACE(prefix_case.folder);
        const fs::path prefix = installed_prefix(prefix_case.folder, prefix_case.neighbours);
        const fs::path app_folder = prefix / kAppFolder;
        // Taken once per prefix, before any install, so the second install is compared with the
        // untouched original and not with what the first install left.
        const Tree outside = outside_app_folder(snapshot(prefix));

        // The bool is the legacy-signature flag passed to release(). The program text ("new
        // program", "newer program") is also the content of the program file, which is how the
        // later read_file checks tell which release landed.
        for (const auto& [program, legacy] :
             {std::pair{"new program", false}, std::pair{"newer program", true}}) {
            SCOPED_TRACE(program);
            auto installed =
                updater(app_folder)
                    .download_and_install(release(release_tree(program), keys_, legacy), {});
            // ASSERT returns from the whole test body, so a failed install also skips the
            // remaining prefixes.
            ASSERT_TRUE(installed) << installed.error();

            // Everything around the folder, the links into it included, is as it was.
            EXPECT_EQ(outside_app_folder(snapshot(prefix)), outside);
            // An empty list means neither a partial download nor a staging folder was left next to
            // the application's folder.
            EXPECT_EQ(scratch_beside(prefix), std::vector<std::string>{});
            // The folder is the release's.
            const fs::path expected =
                make_folder(fs::path("expected") / prefix_case.folder / program);
            update_test::write_tree(expected, release_tree(program));
            EXPECT_EQ(snapshot(app_folder), snapshot(expected / kAppFolder));
            // The links now lead to the new version.
            EXPECT_EQ(read_file(prefix / "bin" / "orvane-uploader"), program);
            for (const fs::path& link : update_test::kLinksIntoAppFolder) {
                EXPECT_EQ(read_file(prefix / link), read_file(expected / link)) << link;
            }
            // A fresh updater is used so that the executable path is worked out from the folder as
            // installed, not remembered from the install.
            const fs::path executable = updater(app_folder).installed_executable();
            EXPECT_EQ(executable, app_folder / "orvane-uploader");
            EXPECT_EQ(read_file(executable), program);
            // Masks out every bit but owner_exec, so the check passes only if the program stayed
            // runnable after unpacking.
            EXPECT_EQ(fs::status(executable).permissions() & fs::perms::owner_exec,
                      fs::perms::owner_exec);
        }
    }
}

TEST_F(UpdaterInstall, RefusedInstallsLeaveThePrefixAsItWas) {
    // Uses the first prefix, the one holding the user's keyring and trash, so an escaping write
    // would land among files that must not change.
    const fs::path prefix = installed_prefix("prefix", kPrefixes[0].neighbours);
    const fs::path app_folder = prefix / kAppFolder;
    // Builds the normal release plus extra entries, so each case differs from a valid release in
    // only the entries it adds.
    auto with = [](std::vector<Entry> extra) {
        std::vector<Entry> entries = release_tree("new program");
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    // Drops every entry whose name starts with the given text, so removing the program's path also
    // drops any entry that only extends that name.
    auto without = [](const std::string& prefix_of_removed) {
        std::vector<Entry> entries = release_tree("new program");
        std::erase_if(entries,
                      [&](const Entry& e) { return e.name.starts_with(prefix_of_removed); });
        return entries;
    };
    // release_tree already holds at least one entry, so adding 10,000 more always passes the 10000
    // limit in the expected message, whatever else the release holds.
    std::vector<Entry> too_many = release_tree("new program");
    for (int i = 0; i < 10'000; ++i) {
        too_many.push_back({"lib/orvane-uploader/many/" + std::to_string(i), Kind::File});
    }
    // 1,048,576 bytes, so 1024 * kMiB is 1 GiB and 200 * kMiB is 200 MiB.
    constexpr std::uint64_t kMiB = 1024 * 1024;
    // `make` is called just before each install; besides building the release it may reprogram
    // what the server answers. `error` is only the start of the expected message, matched with
    // starts_with.
    struct Case {
        std::string name;
        std::function<Release()> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"tampered archive",
         [&] {
             // release() writes archive_ and returns a signature over it. The server is then made
             // to answer with altered bytes, while `r` keeps the signature of the unaltered
             // archive.
             Release r = release(release_tree("new program"), keys_);
             std::string bytes = read_file(archive_);
             // XOR with 0x20 flips one bit of the middle byte. The length stays the same, and only
             // the signature check can notice the change.
             bytes[bytes.size() / 2] ^= 0x20;
             server_.serve("/release", 200, bytes);
             return r;
         },
         "the signature doesn't match the downloaded update"},
        {"tampered archive, legacy signature",
         [&] {
             Release r = release(release_tree("new program"), keys_, true);
             std::string bytes = read_file(archive_);
             bytes[bytes.size() / 2] ^= 0x20;
             server_.serve("/release", 200, bytes);
             return r;
         },
         "the signature doesn't match the downloaded update"},
        {"signature of another key",
         [&] { return release(release_tree("new program"), other_keys_); },
         "the signature was made with another key"},
        {"broken global signature",
         [&] {
             Release r = release(release_tree("new program"), keys_);
             // Reads the signature file that release() wrote beside the archive.
             std::string file = read_file(archive_.string() + ".minisig");
             // "release" is seven characters, so this replaces it with the same word in capitals.
             // Only the trusted comment's text changes, and its global signature no longer covers
             // it.
             file.replace(file.find("release for tests"), 7, "RELEASE");
             r.signature = update_test::base64(file);
             return r;
         },
         "the signature's trusted comment isn't signed by the update key"},
        {"signature that isn't one",
         [&] {
             Release r = release(release_tree("new program"), keys_);
             // Holds the comment line but a body too short to be a signature, so the refusal comes
             // from parsing, before any key is tried.
             r.signature = update_test::base64("untrusted comment: x\nshort\n");
             return r;
         },
         "the signature isn't a minisign signature file"},
        {"truncated download",
         [&] {
             Release r = release(release_tree("new program"), keys_);
             std::string bytes = read_file(archive_);
             // Only half the archive arrives. The expected message shows this is reported as a
             // transfer failure, not as a signature mismatch.
             server_.serve_truncated("/release", bytes.substr(0, bytes.size() / 2));
             return r;
         },
         "couldn't reach " + server_.url("/release")},
        {"missing download",
         [&] {
             Release r = release(release_tree("new program"), keys_);
             server_.serve("/release", 404, "");
             return r;
         },
         server_.url("/release") + " answered with status 404"},
        {"not an archive",
         [&] {
             // served_release signs whatever archive_ holds, so the signature is valid here and
             // the refusal comes from the archive-format check.
             update_test::write_file(archive_, "just text");
             return served_release(keys_);
         },
         "the update archive isn't a gzip tar archive"},
        {"path with ..",
         [&] {
             return release(with({{"../escaped", Kind::File, "x"}}), keys_);
         },
         "the update archive holds a path outside its folder (../escaped)"},
        {"path with .. inside",
         [&] {
             // "share" goes down one level and the two ".." go up two, ending one level above the
             // archive's top, although the name starts inside it.
             return release(with({{"share/../../escaped", Kind::File, "x"}}), keys_);
         },
         "the update archive holds a path outside its folder (share/../../escaped)"},
        {"absolute path",
         [&] {
             // An absolute name is refused even though it points into the prefix itself. The
             // expected text stops before the path because the path differs per run.
             return release(with({{(prefix / "share" / "escaped").string(), Kind::File, "x"}}),
                            keys_);
         },
         "the update archive holds a path outside its folder"},
        {"path with .. after ./",
         [&] {
             return release(with({{"./../escaped", Kind::File, "x"}}), keys_);
         },
         "the update archive holds a path outside its folder (./../escaped)"},
        {"top folder that is a link",
         [&] {
             // The "./" entry stands for the archive's top itself, so a link there would redirect
             // the whole unpack.
             return release(with({{"./", Kind::Symlink, "/etc"}}), keys_);
         },
         "the update archive holds a path outside its folder (./)"},
        {"link after ./ climbing out of the tree",
         [&] {
             // From share, the first ".." reaches the top and the second leaves it. The "./"
             // spelling must not hide that.
             return release(with({{"./share/out", Kind::Symlink, "../.."}}), keys_);
         },
         "the update archive holds a link that leaves its folder (./share/out)"},
        {"link climbing out of the tree",
         [&] {
             return release(with({{"share/out", Kind::Symlink, "../.."}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"link climbing after descending",
         [&] {
             // Read as text, share/up/../.. ends at the top. But "up" is a link to share itself,
             // so up/../.. goes share → top → above the top. The check must resolve links made
             // earlier in the archive.
             return release(
                 with({{"share/up", Kind::Symlink, "."}, {"share/out", Kind::Symlink, "up/../.."}}),
                 keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"absolute link",
         [&] {
             return release(with({{"share/out", Kind::Symlink, "/etc"}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"hard link out of the tree",
         [&] {
             // A hard-link target outside the tree is refused like a symlink, under the same
             // message.
             return release(with({{"share/out", Kind::Hardlink, "../../x"}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"hard link to a link",
         [&] {
             // "../.." leads to the top from where it is, but out of the tree from the top.
             return release(with({{"share/deep/up", Kind::Symlink, "../.."},
                                  {"up", Kind::Hardlink, "share/deep/up"}}),
                            keys_);
         },
         "the update archive holds a hard link to a link (up)"},
        {"write through a link",
         [&] {
             // "up" points at the application's folder itself, so the second entry's path would
             // write through the link. The refusal only shows as a failed unpack.
             return release(with({{"lib/orvane-uploader/up", Kind::Symlink, "."},
                                  {"lib/orvane-uploader/up/orvane-uploader", Kind::File, "x"}}),
                            keys_);
         },
         "the update archive couldn't be unpacked"},
        {"link out of the application's folder",
         [&] {
             // Resolved from lib/orvane-uploader, "../.." reaches the archive's top, so the target
             // stays inside the archive. Links in the application's folder must stay inside that
             // folder, not merely inside the archive.
             return release(with({{"lib/orvane-uploader/keyring", Kind::Symlink,
                                   "../../share/keyrings/login.keyring"}}),
                            keys_);
         },
         "the update archive holds a link that leaves the application's folder "
         "(lib/orvane-uploader/keyring)"},
        {"link out of the application's folder to a file of the release",
         [&] {
             // From the icons folder, three ".." reach the top, and the target is a file the
             // release itself ships. It is refused all the same, because it leaves the
             // application's folder.
             return release(with({{"lib/orvane-uploader/icons/tool", Kind::Symlink,
                                   "../../../bin/orvane-uploader"}}),
                            keys_);
         },
         "the update archive holds a link that leaves the application's folder "
         "(lib/orvane-uploader/icons/tool)"},
        {"the old layout",
         [&] {
             // A release with only bin and share entries, with no application folder at all.
             return release({{"bin/orvane-uploader", Kind::File, "new program", 0755},
                             {"share/applications/com.orvane.uploader.desktop", Kind::File, "x"}},
                            keys_);
         },
         "the update archive has no folder lib/orvane-uploader"},
        {"application folder that is a link",
         [&] {
             // The folder's name exists, but as a link to a real folder elsewhere in the archive.
             // That counts the same as no folder.
             return release({{"opt/orvane-uploader/orvane-uploader", Kind::File, "x", 0755},
                             {"lib/orvane-uploader", Kind::Symlink, "../opt/orvane-uploader"}},
                            keys_);
         },
         "the update archive has no folder lib/orvane-uploader"},
        {"no program",
         [&] { return release(without("lib/orvane-uploader/orvane-uploader"), keys_); },
         "the update archive has no program at lib/orvane-uploader/orvane-uploader"},
        {"program that can't run",
         [&] {
             // The program is present but with mode 0644. Lacking an execute bit, it is reported
             // exactly as a missing program.
             auto entries = without("lib/orvane-uploader/orvane-uploader");
             entries.push_back({"lib/orvane-uploader/orvane-uploader", Kind::File, "x", 0644});
             return release(entries, keys_);
         },
         "the update archive has no program at lib/orvane-uploader/orvane-uploader"},
        {"program that is a link",
         [&] {
             // A runnable regular file exists under another name, and the program path is a link
             // to it. Only a regular file at the program path counts.
             auto entries = without("lib/orvane-uploader/orvane-uploader");
             entries.push_back({"lib/orvane-uploader/real", Kind::File, "x", 0755});
             entries.push_back({"lib/orvane-uploader/orvane-uploader", Kind::Symlink, "real"});
             return release(entries, keys_);
         },
         "the update archive has no program at lib/orvane-uploader/orvane-uploader"},
        {"too many entries", [&] { return release(too_many, keys_); },
         "the update archive holds more than 10000 files and folders"},
        {"a huge file",
         [&] {
             // A sparse entry keeps the archive small while its declared size, 1024 MiB, is twice
             // the 512 MiB limit.
             return release(
                 with({{"lib/orvane-uploader/huge", Kind::Sparse, "", 0644, 1024 * kMiB}}), keys_);
         },
         "the update archive unpacks to more than 512 MiB"},
        {"files huge together",
         [&] {
             // Three parts of 200 MiB: each is under 512 MiB, but together they make 600 MiB. This
             // shows the limit applies to the total, not per file.
             std::vector<Entry> extra;
             for (int i = 0; i < 3; ++i) {
                 extra.push_back({"lib/orvane-uploader/part" + std::to_string(i), Kind::Sparse, "",
                                  0644, 200 * kMiB});
             }
             return release(with(extra), keys_);
         },
         "the update archive unpacks to more than 512 MiB"},
    };
    // One snapshot serves every case, so each refused install must leave the prefix exactly as the
    // first case found it.
    const Tree before = snapshot(prefix);
    for (const Case& c : cases) {
        auto installed = updater(app_folder).download_and_install(c.make(), {});
        // ASSERT here stops the whole test at the first install that unexpectedly succeeds, since
        // its changes would spoil every later comparison.
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with(c.error)) << c.name << ": " << installed.error();
        Tree after = snapshot(prefix);
        // The install lock is the one entry an attempt may leave behind, so it is dropped before
        // comparing.
        after.erase(kLock);
        EXPECT_EQ(after, before) << c.name;
        EXPECT_EQ(scratch_beside(prefix), std::vector<std::string>{}) << c.name;
    }
    // Links climbing as far as the top, but no further, are part of every release.
    auto installed =
        updater(app_folder)
            .download_and_install(
                release(with({{"share/doc/orvane-uploader/readme", Kind::Symlink,
                               "../../../lib/orvane-uploader/com.orvane.uploader.desktop"}}),
                        keys_),
                {});
    // From share/doc/orvane-uploader, three ".." reach exactly the top, and the link then leads
    // back into the application's folder. Being accepted shows the escape checks don't refuse
    // links that stay within bounds.
    EXPECT_TRUE(installed) << installed.error();
}

TEST_F(UpdaterInstall, InstallsAnArchiveMadeByTarOfAFolder) {
    // Uses the second prefix, whose neighbours include another application's folder under lib and
    // a library symlink.
    const fs::path prefix = installed_prefix("prefix", kPrefixes[1].neighbours);
    const fs::path app_folder = prefix / kAppFolder;
    const Tree outside = outside_app_folder(snapshot(prefix));
    const fs::path staged = make_folder("staged");
    update_test::write_tree(staged, release_tree("new program"));
    update_test::tar_folder(archive_, staged);
    // Checks the shape of the archive that tar produced before installing it: the top itself comes
    // first as "./" and every name starts with "./". The refusals above of "./" links and "./.."
    // names apply to archives of this form.
    const std::vector<std::string> names = update_test::archive_names(archive_);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "./");
    EXPECT_TRUE(std::ranges::all_of(names, [](const auto& n) { return n.starts_with("./"); }));

    // served_release signs and serves the tar-made archive as written.
    auto installed = updater(app_folder).download_and_install(served_release(keys_), {});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(snapshot(app_folder), snapshot(staged / kAppFolder));
    EXPECT_EQ(outside_app_folder(snapshot(prefix)), outside);
    EXPECT_EQ(read_file(prefix / "bin" / "orvane-uploader"), "new program");
    EXPECT_EQ(scratch_beside(prefix), std::vector<std::string>{});
}

TEST_F(UpdaterInstall, NeverFollowsALinkPlantedAsTheLock) {
    const fs::path prefix = installed_prefix("prefix", kPrefixes[0].neighbours);
    const fs::path app_folder = prefix / kAppFolder;
    const fs::path lock = prefix / kLock;
    const fs::path secrets = prefix / "share" / "keyrings" / "login.keyring";
    const Release some = release(release_tree("new program"), keys_);
    // Two targets: a file that doesn't exist, which following the link would create, and the
    // keyring, which following it would overwrite.
    for (const fs::path& target : {folder_.path() / "planted", secrets}) {
        SCOPED_TRACE(target);
        // create_symlink fails if the name exists, so the previous iteration's link is removed
        // first.
        fs::remove(lock);
        fs::create_symlink(target, lock);
        // Snapshots the whole test folder, not just the prefix, so a file created at the planted
        // target would also show.
        const Tree before = snapshot(folder_.path());

        auto installed = updater(app_folder).download_and_install(some, {});
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "the install lock " + lock.string() +
                                         " is a link, which an install never makes, so it "
                                         "wasn't followed and the update wasn't installed; "
                                         "remove the link and try again");
        EXPECT_EQ(snapshot(folder_.path()), before);
        // Zero requests shows the link is found before anything is downloaded.
        EXPECT_EQ(server_.requests("/release"), 0);

        // The start-up's clean-up neither follows it nor removes what it can't lock.
        update_test::write_file(prefix / "lib" / ".orvane-uploader.download-a1B2c3", "half");
        const Tree with_leftover = snapshot(folder_.path());
        // The clean-up must also leave the half download in place, because it can't take the lock
        // while the lock is a link.
        remove_update_leftovers(app_folder);
        EXPECT_EQ(snapshot(folder_.path()), with_leftover);
        // Removed only to restore the prefix for the next target.
        fs::remove(prefix / "lib" / ".orvane-uploader.download-a1B2c3");
    }
    // Checked with symlink_status, so even a dangling link at the planted path would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder_.path() / "planted")));
    EXPECT_EQ(read_file(secrets), "the user's secrets");
}

TEST_F(UpdaterInstall, RemovesWhatInstallsCutShortLeftAndNothingElse) {
    const fs::path prefix = installed_prefix("prefix", kPrefixes[0].neighbours);
    const fs::path app_folder = prefix / kAppFolder;
    const fs::path lib = prefix / "lib";
    // Makes one partial download and one half-staged release, with a link inside the staged tree
    // that points at the keyrings folder.
    auto leave_leftovers = [&] {
        update_test::write_file(lib / ".orvane-uploader.download-a1B2c3", "half an archive");
        update_test::write_tree(lib / ".orvane-uploader.new-Zz9yX8", release_tree("half"));
        // Removing the leftovers never follows a link out of them.
        fs::create_symlink(prefix / "share" / "keyrings",
                           lib / ".orvane-uploader.new-Zz9yX8" / "keyrings");
    };
    // The leftovers use six letters and digits after ".download-" or ".new-". Each kept name
    // breaks that form in one way: five or seven characters, other characters, an extra suffix,
    // another kind, no suffix, another application's name, or no leading dot.
    const std::vector<std::string> kept = {
        ".orvane-uploader.download-a1B2c", ".orvane-uploader.download-a1B2c3d",
        ".orvane-uploader.new-ab_cd!",     ".orvane-uploader.new-a1B2c3.old",
        ".orvane-uploader.old-a1B2c3",     ".orvane-uploader.download-",
        ".other-app.new-a1B2c3",           "orvane-uploader.new-a1B2c3"};
    for (const std::string& name : kept) {
        update_test::write_file(lib / name, "not the updater's");
    }
    // Counts the scratch names beside the folder that aren't among the kept ones, that is, those
    // the updater may treat as its own.
    auto updater_scratch = [&] {
        auto names = scratch_beside(prefix);
        std::erase_if(names, [&](const std::string& name) {
            return std::ranges::find(kept, name) != kept.end();
        });
        return names.size();
    };
    // Taken after the kept files are written, so every comparison with it also checks that they
    // survived.
    const Tree before = snapshot(prefix);

    // At start-up, with no install running.
    leave_leftovers();
    remove_update_leftovers(app_folder);
    Tree after = snapshot(prefix);
    after.erase(kLock);
    // Equal to before, apart from the lock, means both leftovers are gone, the kept files remain,
    // and nothing behind the link was removed.
    EXPECT_EQ(after, before);

    // By the next install.
    leave_leftovers();
    // The install itself clears the leftovers planted just before it.
    ASSERT_TRUE(
        updater(app_folder).download_and_install(release(release_tree("new program"), keys_), {}));
    EXPECT_EQ(outside_app_folder(snapshot(prefix)), outside_app_folder(before));
    EXPECT_EQ(read_file(app_folder / "orvane-uploader"), "new program");

    // Not while an install runs: what lies beside the folder may be its own.
    const Release next = release(release_tree("newer program"), keys_);
    // Holding the download keeps the install running, with its lock taken, until release_held.
    server_.hold("/release");
    auto running = std::async(std::launch::async,
                              [&] { return updater(app_folder).download_and_install(next, {}); });
    server_.wait_until_held();
    leave_leftovers();
    const Tree during = snapshot(prefix);
    // The running install's own partial download plus the two leftovers planted after it started.
    EXPECT_EQ(updater_scratch(), 3u);  // its download and the two leftovers
    remove_update_leftovers(app_folder);
    // Nothing changed: with the lock held by a running install, the clean-up removes nothing.
    EXPECT_EQ(snapshot(prefix), during);
    server_.release_held();
    ASSERT_TRUE(running.get());
    // The install cleared leftovers before these two were planted, so only its own download is
    // gone and both remain.
    EXPECT_EQ(updater_scratch(), 2u);
    remove_update_leftovers(app_folder);
    EXPECT_EQ(updater_scratch(), 0u);
    // The link into the keyrings folder was removed without its target being touched.
    EXPECT_EQ(read_file(prefix / "share" / "keyrings" / "login.keyring"), "the user's secrets");
}

TEST_F(UpdaterInstall, TheStartUpCleanupWritesNothingWhenNothingWasLeft) {
    const fs::path prefix = installed_prefix("prefix", kPrefixes[1].neighbours);
    const Tree before = snapshot(prefix);
    // Three folders: the installed application's, one under lib that holds no install, and an
    // empty path. None of them may leave even a lock behind, since kLock isn't erased before
    // comparing.
    remove_update_leftovers(prefix / kAppFolder);
    remove_update_leftovers(prefix / "lib" / "not-installed");
    remove_update_leftovers({});
    EXPECT_EQ(snapshot(prefix), before);
}

TEST_F(UpdaterInstall, OneInstallAtATime) {
    const fs::path prefix = installed_prefix("prefix", {});
    const fs::path app_folder = prefix / kAppFolder;
    const Release first = release(release_tree("new program"), keys_);
    // The first install stays inside its download, holding the lock, while the second one is
    // tried.
    server_.hold("/release");
    auto running = std::async(std::launch::async,
                              [&] { return updater(app_folder).download_and_install(first, {}); });
    server_.wait_until_held();
    const Tree before = snapshot(prefix);
    auto second = updater(app_folder).download_and_install(first, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another update is being installed");
    EXPECT_EQ(snapshot(prefix), before);
    // One request means the second install was refused before it downloaded anything.
    EXPECT_EQ(server_.requests("/release"), 1);

    server_.release_held();
    auto installed = running.get();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_file(app_folder / "orvane-uploader"), "new program");
}

TEST_F(UpdaterInstall, RefusesACopyThatWasntInstalledFromARelease) {
    const Release some = release(release_tree("new program"), keys_);
    // An empty folder path is how the updater is told that the running copy has no install folder.
    EXPECT_EQ(updater({}).download_and_install(some, {}).error(),
              "this copy of the application wasn't installed from a release, so it can't "
              "update itself");
    // An empty folder named like the application's folder, without the program, so it doesn't
    // count as an install.
    const fs::path empty = make_folder("lib/orvane-uploader");
    EXPECT_EQ(updater(empty).download_and_install(some, {}).error(),
              "the application isn't installed in " + empty.string());
    EXPECT_EQ(server_.requests("/release"), 0);
}

TEST(AppFolder, IsTheFolderOfTheRunningProgramInAPrefix) {
    // Only a program named like the application, inside a folder of that same name under some
    // prefix's lib, maps to that folder. A build tree, the bin link, another folder under lib and
    // another program name all give nullopt.
    const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases = {
        {"/home/ada/.local/lib/orvane-uploader/orvane-uploader",
         "/home/ada/.local/lib/orvane-uploader"},
        {"/usr/local/lib/orvane-uploader/orvane-uploader", "/usr/local/lib/orvane-uploader"},
        {"/opt/orvane/lib/orvane-uploader/orvane-uploader", "/opt/orvane/lib/orvane-uploader"},
        {"/work/build/debug/app/orvane-uploader", std::nullopt},
        {"/home/ada/.local/bin/orvane-uploader", std::nullopt},
        {"/usr/lib/other/orvane-uploader", std::nullopt},
        {"/usr/lib/orvane-uploader/other-program", std::nullopt},
    };
    for (const auto& [executable, folder] : cases) {
        EXPECT_EQ(app_folder_of(executable), folder) << executable;
    }
}

}  // namespace
}  // namespace desktop
