#pragma once
// The application context: everything the desktop layer is given at start, built once and
// never changed. It holds the compiled configuration, the embedded page, the default
// window icon, the tray icon's larger images, the package information and the page's
// permission grant.
//
// `inner` builds it; `build_context` runs `inner` on a thread of its own with an 8 MiB
// stack and, when it fails or the thread can't be made, writes one line to standard error
// and ends the process with exit code 101.

#include <cstdint>
#include <expected>
#include <span>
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
    std::span<const std::span<const std::uint8_t>> tray_images;
    PackageInfo package;
    desktop::Grant grant;
};

std::expected<Context, std::string> inner();
Context build_context();

// The embedded page and the 32 x 32 default window icon (generated at build time).
desktop::EmbeddedAssets page_assets();
desktop::Icon default_window_icon();
// The icon as PNG files of 48, 64, 128 and 256 pixels square (generated at build time).
std::span<const std::span<const std::uint8_t>> tray_images();

}  // namespace app::web
