/*
 * Builds the constant configuration record from fixed values and build settings: the product
 * identity, the version, a single window "main" that starts hidden at 760 by 700 with a 480 by 480
 * minimum, a content security policy that gives the page no network connections, and the update
 * feed with its key.
 */
#include "app-web/config.h"

#include "build_settings.h"

namespace app::web {

Config compiled_config() {
    desktop::WindowConfig main{.label = "main",
                               .title = "Orvane Uploader",
                               .url = "index.html",
                               .width = 760,
                               .height = 700,
                               .min_width = 480,
                               .min_height = 480,
                               .center = false,
                               .resizable = true,
                               .visible = false,
                               .background = build::kPageBackground};
    return Config{
        .product_name = "Orvane Uploader",
        .version = build::kVersion,
        .identifier = "com.orvane.uploader",
        .windows = {main},
        .content_security_policy =
            "default-src 'self'; connect-src 'none'; img-src 'self' data:; style-src 'self'",
        .updater = {.endpoints = {build::kUpdateFeed}, .pubkey = build::kUpdatePublicKey},
    };
}

}  // namespace app::web
