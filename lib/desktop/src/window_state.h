#pragma once
// What the parts of a window share: the widgets and the page's bridge state.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>

#include "desktop/window.h"

namespace desktop {

struct Window::State {
    std::string label;
    const AssetMap* assets = nullptr;
    std::string policy;
    Grant grant;
    const Commands* commands = nullptr;
    WorkerPool* workers = nullptr;

    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    WebKitWebContext* context = nullptr;

    std::function<bool()> keep_open;  // asked on a close request

    // The page's event subscriptions: handler id to event name. A new document starts empty.
    std::map<double, std::string> listeners;

    std::string start_url;  // the page the window opens with, and reopens after a failed load
    // Whether the document shown is our own page: set when one of ours commits, cleared
    // when a load fails (WebKit would show its own error document).
    bool page_loaded = false;

    bool shows_own_page() const;
};

// Serves the embedded assets for the context's app:// requests.
void serve_assets(Window::State& state);

// The injected client library and the message handler that answers it.
void install_bridge(Window::State& state);
void remove_bridge(Window::State& state);

// The folder chooser: answers the chosen folder's path, or null when cancelled.
void choose_folder(GtkWindow* parent, const std::string& title, Answer answer);

// What the chooser answers for a chosen file name (the system's bytes): the path as text,
// or a failure when the name isn't UTF-8 and so can't be passed on without changing it.
CommandResult chosen_folder(const char* filename);
inline constexpr std::string_view kFolderNameNotUtf8 =
    "The folder's path has characters that aren't UTF-8, so the uploader can't use it. "
    "Rename the folder and choose it again.";

}  // namespace desktop
