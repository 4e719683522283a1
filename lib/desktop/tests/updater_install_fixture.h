#pragma once
// Installs of real signed release archives, served on 127.0.0.1, into install prefixes in a
// scratch folder.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop/updater.h"
#include "update-test/release_kit.h"

namespace desktop {

namespace fs = std::filesystem;
using update_test::Entry;
using update_test::kAppFolder;
using update_test::MinisignKeys;
using update_test::read_file;
using update_test::release_tree;
using update_test::ReleaseServer;
using update_test::snapshot;
using update_test::TempFolder;
using Kind = Entry::Kind;
using Tree = std::map<std::string, std::string>;

inline const std::string kLock = "lib/.orvane-uploader.update-lock";

// `tree` without the application's folder and the install lock.
inline Tree outside_app_folder(Tree tree) {
    std::erase_if(tree, [](const auto& entry) {
        const std::string& name = entry.first;
        return name == kAppFolder.string() || name.starts_with(kAppFolder.string() + "/") ||
               name == kLock;
    });
    return tree;
}

class UpdaterInstall : public testing::Test {
  protected:
    UpdaterInstall() : keys_(make_folder("keys")), other_keys_(make_folder("other-keys")) {}

    fs::path make_folder(const fs::path& name) {
        EXPECT_TRUE(name.is_relative()) << name;
        fs::create_directories(folder_.path() / name.relative_path());
        return folder_.path() / name.relative_path();
    }

    // A prefix holding `neighbours` and the release whose program is `program`.
    fs::path installed_prefix(const fs::path& name, const std::vector<Entry>& neighbours,
                              const std::string& program = "old program") {
        const fs::path prefix = make_folder(name);
        update_test::write_tree(prefix, neighbours);
        update_test::write_tree(prefix, release_tree(program));
        return prefix;
    }

    Updater updater(const fs::path& app_folder,
                    std::shared_ptr<const InstallDisk> disk = std::make_shared<InstallDisk>()) {
        auto made = Updater::make({.endpoints = {server_.url("/uploader/latest.json")},
                                   .pubkey = keys_.public_key(),
                                   .current_version = "0.3.11",
                                   .app_folder = app_folder,
                                   .disk = std::move(disk)});
        EXPECT_TRUE(made) << made.error();
        return std::move(*made);
    }

    // A release whose archive holds `entries`, signed with `keys` and served at /release.
    Release release(const std::vector<Entry>& entries, const MinisignKeys& keys,
                    bool legacy = false) {
        update_test::write_archive(archive_, entries);
        return served_release(keys, legacy);
    }

    // The release whose archive is at `archive_`, signed with `keys` and served at /release.
    Release served_release(const MinisignKeys& keys, bool legacy = false) {
        Release made{.url = server_.url("/release"), .signature = keys.sign(archive_, legacy)};
        server_.serve("/release", 200, read_file(archive_));
        return made;
    }

    // The scratch names beside the application's folder.
    static std::vector<std::string> scratch_beside(const fs::path& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(prefix / "lib")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".orvane-uploader.") && name != ".orvane-uploader.update-lock") {
                names.push_back(name);
            }
        }
        return names;
    }

    TempFolder folder_;
    MinisignKeys keys_;
    MinisignKeys other_keys_;
    ReleaseServer server_;
    fs::path archive_ = folder_.path() / "release.tar.gz";
};

}  // namespace desktop
