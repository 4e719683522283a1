#pragma once
// The application's compiled configuration: fixed when it is built, never changed or read
// from a file at run time.
//
// Identity and version, the window "main" (created hidden), the content security policy of
// its page and the updater's feed address and public key. The feed and the key are build
// settings (UPLOADER_UPDATE_FEED, UPLOADER_UPDATE_PUBKEY).

#include <string>
#include <vector>

#include "desktop/semantic_version.h"
#include "desktop/window_config.h"

namespace app::web {

struct UpdaterConfig {
    std::vector<std::string> endpoints;  // one https address, path "/uploader/latest.json"
    std::string pubkey;                  // base64 text of a minisign public-key file
};

struct Config {
    std::string product_name;
    std::string version;  // the application's own version, as text
    std::string identifier;
    std::vector<desktop::WindowConfig> windows;
    std::string content_security_policy;
    UpdaterConfig updater;

    const desktop::WindowConfig& main_window() const { return windows.front(); }
};

struct PackageInfo {
    std::string name;
    desktop::SemanticVersion version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// The constant record.
Config compiled_config();

}  // namespace app::web
