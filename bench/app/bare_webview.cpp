// The reference of the application bench: a bare WebKitGTK window of the application's size
// that loads the application's own page (the same four compiled-in files) from an app://
// scheme, and nothing else: no page bridge, no tray, no application state. With
// "--one-file" it loads a single small document instead.
//
//   bench-app-bare [--one-file] [TITLE]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <vector>

#include "app-web/context.h"
#include "desktop/asset_map.h"

namespace {

// Under --one-file this page is served for every path, so it replaces whatever file WebKit
// requests.
constexpr const char* kOneFilePage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body style=\"margin:0;padding:24px;background:#1b1f2a;color:#e8e8e8;"
    "font:16px sans-serif\"><h1>Bare web view</h1><p>One page from the app scheme.</p>"
    "</body></html>";

// Set once in main before any request arrives and read by serve, whose user data carries only the
// asset map.
bool one_file = false;

// Hands the bytes to WebKit without copying them: the vector moves to the heap, and the GBytes
// free function deletes it when the last reference is dropped. The stream holds its own reference
// to body, so both local references can be released right after finish.
void finish(WebKitURISchemeRequest* request, std::vector<std::uint8_t> bytes,
            const std::string& type) {
    auto* owned = new std::vector<std::uint8_t>(std::move(bytes));
    GBytes* body = g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(body)),
                                     type.c_str());
    g_object_unref(stream);
    g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const std::string key = webkit_uri_scheme_request_get_path(request);
    if (one_file) {
        const auto* page = reinterpret_cast<const std::uint8_t*>(kOneFilePage);
        finish(request, {page, page + std::strlen(kOneFilePage)}, "text/html");
        return;
    }
    auto bytes = static_cast<const desktop::AssetMap*>(data)->lookup(key);
    // An unknown path ends the request with a not-found I/O error rather than an empty body.
    if (!bytes) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    finish(request, std::move(*bytes), std::string(desktop::content_type_for(key)));
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    int next = 1;
    if (next < argc && std::strcmp(argv[next], "--one-file") == 0) {
        one_file = true;
        ++next;
    }
    const char* title = next < argc ? argv[next] : "Bare web view";
    // Lives on main's stack until gtk_main returns, which keeps the pointer handed to serve valid
    // for every request.
    const desktop::AssetMap assets(app::web::page_assets());

    // An ephemeral context keeps no cache or storage on disk between runs.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_register_uri_scheme(context, "app", serve,
                                           const_cast<desktop::AssetMap*>(&assets), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), 760, 700);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
