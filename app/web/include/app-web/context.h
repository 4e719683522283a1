#pragma once
// The application context: everything the desktop layer is given at start, built once and
// never changed. It holds the compiled configuration, the embedded page, the default
// window icon, the package information and the page's permission grant.
//
// `inner` builds it; `build_context` runs `inner` on a thread of its own with an 8 MiB
// stack and, when it fails or the thread can't be made, writes one line to standard error
// and ends the process with exit code 101.

#include <expected>
#include <string>

#include "app-web/config.h"
#include "desktop/asset_map.h"
#include "desktop/grant.h"
#include "desktop/icon.h"

namespace app::web {

struct Context {
    Config config;
    desktop::EmbeddedAssets assets;
    desktop::Icon default_window_icon;
    PackageInfo package;
    desktop::Grant grant;
};

std::expected<Context, std::string> inner();
Context build_context();

// The embedded page and the 32 x 32 default window icon (generated at build time).
desktop::EmbeddedAssets page_assets();
desktop::Icon default_window_icon();

}  // namespace app::web
