#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "desktop/updater.h"
#include "update-test/release_kit.h"

namespace desktop {
namespace {

namespace fs = std::filesystem;
using update_test::Entry;
using update_test::MinisignKeys;
using update_test::ReleaseServer;
using update_test::snapshot;
using update_test::TempFolder;
using Kind = Entry::Kind;

const std::vector<Entry> kNewTree = {
    {"bin", Kind::Folder, "", 0755},
    {"bin/orvane-uploader", Kind::File, "new program", 0755},
    {"share/applications/com.orvane.uploader.desktop", Kind::File, "[Desktop Entry]\n"},
    {"share/icons/hicolor/128x128/apps/com.orvane.uploader.png", Kind::File, "png"},
    {"share/icons/current.png", Kind::Symlink, "hicolor/128x128/apps/com.orvane.uploader.png"},
};

class UpdaterInstall : public testing::Test {
  protected:
    UpdaterInstall() : keys_(make_folder("keys")), other_keys_(make_folder("other-keys")) {
        prefix_ = folder_.path() / "apps" / "orvane-uploader";
        update_test::write_file(prefix_ / "bin" / "orvane-uploader", "old program");
        fs::permissions(prefix_ / "bin" / "orvane-uploader", fs::perms(0755));
        update_test::write_file(prefix_ / "share" / "applications" / "com.orvane.uploader.desktop",
                                "old entry");
    }

    fs::path make_folder(const char* name) {
        fs::create_directories(folder_.path() / name);
        return folder_.path() / name;
    }

    Updater updater() {
        auto made = Updater::make({.endpoints = {server_.url("/uploader/latest.json")},
                                   .pubkey = keys_.public_key(),
                                   .current_version = "0.3.11",
                                   .install_prefix = prefix_});
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }

    // A release whose archive holds `entries`, signed with `keys` and served at /release.
    Release release(const std::vector<Entry>& entries, const MinisignKeys& keys,
                    bool legacy = false) {
        const fs::path archive = folder_.path() / "release.tar.gz";
        update_test::write_archive(archive, entries);
        Release made{.url = server_.url("/release"), .signature = keys.sign(archive, legacy)};
        server_.serve("/release", 200, update_test::read_file(archive));
        return made;
    }

    // What lies beside the installed tree, besides the tree and the install lock.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(prefix_.parent_path())) {
            std::string name = entry.path().filename().string();
            if (name != "orvane-uploader" && name != ".orvane-uploader.update-lock") {
                names.push_back(name);
            }
        }
        return names;
    }

    TempFolder folder_;
    MinisignKeys keys_;
    MinisignKeys other_keys_;
    ReleaseServer server_;
    fs::path prefix_;
};

TEST_F(UpdaterInstall, ReplacesTheInstalledTreeWithTheArchive) {
    for (bool legacy : {false, true}) {
        auto installed = updater().download_and_install(release(kNewTree, keys_, legacy), {});
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(update_test::read_file(prefix_ / "bin" / "orvane-uploader"), "new program");
        EXPECT_FALSE(fs::exists(prefix_ / "share" / "applications" / "old"));
        EXPECT_EQ(update_test::read_file(prefix_ / "share" / "icons" / "current.png"), "png");
        EXPECT_EQ(
            fs::status(prefix_ / "bin" / "orvane-uploader").permissions() & fs::perms::owner_exec,
            fs::perms::owner_exec);
        EXPECT_EQ(update_test::read_file(prefix_ / "share" / "applications" /
                                         "com.orvane.uploader.desktop"),
                  "[Desktop Entry]\n");
        EXPECT_EQ(leftovers(), std::vector<std::string>{});
    }
    EXPECT_EQ(updater().installed_executable(), prefix_ / "bin" / "orvane-uploader");
}

TEST_F(UpdaterInstall, RefusedInstallsLeaveTheTreeAsItWas) {
    const fs::path archive = folder_.path() / "release.tar.gz";
    auto with = [&](std::vector<Entry> extra) {
        std::vector<Entry> entries = kNewTree;
        entries.insert(entries.end(), extra.begin(), extra.end());
        return entries;
    };
    struct Case {
        std::string name;
        std::function<Release()> make;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"tampered archive",
         [&] {
             Release r = release(kNewTree, keys_);
             std::string bytes = update_test::read_file(archive);
             bytes[bytes.size() / 2] ^= 0x20;
             server_.serve("/release", 200, bytes);
             return r;
         },
         "the signature doesn't match the downloaded update"},
        {"signature of another key", [&] { return release(kNewTree, other_keys_); },
         "the signature was made with another key"},
        {"broken global signature",
         [&] {
             Release r = release(kNewTree, keys_);
             std::string file = update_test::read_file(archive.string() + ".minisig");
             file.replace(file.find("release for tests"), 7, "RELEASE");
             r.signature = update_test::base64(file);
             return r;
         },
         "the signature's trusted comment isn't signed by the update key"},
        {"signature that isn't one",
         [&] {
             Release r = release(kNewTree, keys_);
             r.signature = update_test::base64("untrusted comment: x\nshort\n");
             return r;
         },
         "the signature isn't a minisign signature file"},
        {"truncated download",
         [&] {
             Release r = release(kNewTree, keys_);
             std::string bytes = update_test::read_file(archive);
             server_.serve_truncated("/release", bytes.substr(0, bytes.size() / 2));
             return r;
         },
         "couldn't reach " + server_.url("/release")},
        {"missing download",
         [&] {
             Release r = release(kNewTree, keys_);
             server_.serve("/release", 404, "");
             return r;
         },
         server_.url("/release") + " answered with status 404"},
        {"path with ..",
         [&] {
             return release(with({{"../escaped", Kind::File, "x"}}), keys_);
         },
         "the update archive holds a path outside its folder (../escaped)"},
        {"path with .. inside",
         [&] {
             return release(with({{"share/../../escaped", Kind::File, "x"}}), keys_);
         },
         "the update archive holds a path outside its folder (share/../../escaped)"},
        {"absolute path",
         [&] {
             return release(with({{(folder_.path() / "escaped").string(), Kind::File, "x"}}),
                            keys_);
         },
         "the update archive holds a path outside its folder"},
        {"symbolic link out of the tree",
         [&] {
             return release(with({{"share/out", Kind::Symlink, "../../.."}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"absolute symbolic link",
         [&] {
             return release(with({{"share/out", Kind::Symlink, "/etc"}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"hard link out of the tree",
         [&] {
             return release(with({{"share/out", Kind::Hardlink, "../../x"}}), keys_);
         },
         "the update archive holds a link that leaves its folder (share/out)"},
        {"write through a link",
         [&] {
             return release(with({{"share/up", Kind::Symlink, "."},
                                  {"share/up/bin/orvane-uploader", Kind::File, "x"}}),
                            keys_);
         },
         "the update archive couldn't be unpacked"},
        {"no program",
         [&] {
             return release({{"share/readme", Kind::File, "x"}}, keys_);
         },
         "the update archive has no program at bin/orvane-uploader"},
        {"not an archive",
         [&] {
             update_test::write_file(archive, "just text");
             Release r{.url = server_.url("/release"), .signature = keys_.sign(archive)};
             server_.serve("/release", 200, "just text");
             return r;
         },
         "the update archive isn't a gzip tar archive"},
    };
    const auto before = snapshot(prefix_);
    for (const Case& c : cases) {
        auto installed = updater().download_and_install(c.make(), {});
        ASSERT_FALSE(installed) << c.name;
        EXPECT_TRUE(installed.error().starts_with(c.error)) << c.name << ": " << installed.error();
        EXPECT_EQ(snapshot(prefix_), before) << c.name;
        EXPECT_EQ(leftovers(), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(UpdaterInstall, ReplacesOnlyAFolderOfItsOwn) {
    update_test::write_file(prefix_ / "lib" / "libother.so", "someone else's");
    const auto before = snapshot(prefix_);
    auto installed = updater().download_and_install(release(kNewTree, keys_), {});
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), "the application's folder " + prefix_.string() +
                                     " holds other things (lib), so an update can't replace it");
    EXPECT_EQ(snapshot(prefix_), before);

    auto not_installed = Updater::make({.endpoints = {server_.url("/uploader/latest.json")},
                                        .pubkey = keys_.public_key(),
                                        .current_version = "0.3.11"});
    ASSERT_TRUE(not_installed);
    EXPECT_EQ(not_installed->download_and_install(release(kNewTree, keys_), {}).error(),
              "this copy of the application wasn't installed from a release, so it can't "
              "update itself");
}

TEST_F(UpdaterInstall, OneInstallAtATime) {
    const Release first = release(kNewTree, keys_);
    server_.hold("/release");
    auto running =
        std::async(std::launch::async, [&] { return updater().download_and_install(first, {}); });
    server_.wait_until_held();
    const auto before = snapshot(prefix_);
    auto second = updater().download_and_install(first, {});
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "another update is being installed");
    EXPECT_EQ(snapshot(prefix_), before);
    EXPECT_EQ(server_.requests("/release"), 1);

    server_.release_held();
    auto installed = running.get();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(update_test::read_file(prefix_ / "bin" / "orvane-uploader"), "new program");
}

TEST(InstallPrefix, IsTheFolderAboveBin) {
    EXPECT_EQ(install_prefix_of("/opt/orvane-uploader/bin/orvane-uploader"),
              fs::path("/opt/orvane-uploader"));
    EXPECT_EQ(install_prefix_of("/work/build/debug/app/orvane-uploader"), std::nullopt);
}

}  // namespace
}  // namespace desktop
