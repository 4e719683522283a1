#pragma once
// A top-level window showing the application's page in a web view, with the page's bridge.
//
// The page is served from the embedded assets under the app:// scheme, with the content
// security policy as a response header; navigation anywhere else is refused, as are new
// windows. The page reaches the host through `window.desktop` (injected before the page's
// own scripts): `invoke(name, args)` calls an application command, `listen(event, handler)`
// subscribes to events and `openFolder({title})` opens the folder chooser. The bridge
// answers only the application's own page, and the layer's operations only as the grant
// allows. Every method must be called on the main thread.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/asset_map.h"
#include "desktop/commands.h"
#include "desktop/grant.h"
#include "desktop/icon.h"
#include "desktop/window_config.h"
#include "desktop/worker_pool.h"

namespace desktop {

// What a window's page is made of and may reach. Everything referred to must outlive the
// window.
struct PageParts {
    const AssetMap& assets;
    std::string policy;  // the content security policy, before the build's hash sources
    Grant grant;
    const Commands& commands;
    WorkerPool& workers;
    std::optional<Icon> icon;
    bool developer_tools = false;
};

// The scheme and origin the embedded page is served under.
inline constexpr std::string_view kPageOrigin = "app://localhost";

class Window {
  public:
    // `application` may be null (the window then belongs to no GtkApplication).
    static std::unique_ptr<Window> create(GtkApplication* application, const WindowConfig& config,
                                          PageParts parts);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const;

    // Unminimises, shows and focuses the window.
    void show();
    void hide();
    bool visible() const;

    // Sends an event to every listener of the page; the payload arrives as data. An event
    // whose payload can't be written as JSON is dropped.
    void emit(std::string_view event, const nlohmann::ordered_json& payload);

    // Asked on every close request (the window manager's close button, for one); the window
    // closes unless it answers true. Without a handler the window closes.
    void on_close_request(std::function<bool()> keep_open);

    GtkWindow* gtk_window() const;
    WebKitWebView* web_view() const;

    struct State;

  private:
    explicit Window(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace desktop
