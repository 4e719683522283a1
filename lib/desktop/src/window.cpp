/*
 * Builds a GTK top-level window around a WebKit view that is kept to the application's own pages
 * under kPageOrigin, and tears it down again. Window::create fills a heap-held Window::State,
 * prepares an ephemeral context with the served assets and the bridge, and connects signal
 * handlers that get that State as user data. It then loads start_url. The handlers keep State in
 * step with the view: a committed load clears listeners and recomputes page_loaded, and a failed
 * load reopens start_url. emit reaches the page only for subscribed event names, and the
 * destructor disconnects the handlers before destroying the widgets and dropping its references.
 */
#include "desktop/window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "desktop/main_thread.h"
#include "window_state.h"

namespace desktop {
namespace {

// A null URI counts as empty and so is never ours. The trailing slash requires the URI to lie
// under the origin, so a longer origin that merely begins with the same text does not match.
bool is_own_page(const char* uri) {
    std::string_view text = uri ? uri : "";
    return text.starts_with(std::string(kPageOrigin) + "/");
}

// Navigations go ahead only to URIs under kPageOrigin, and every other target is dropped.
// New-window requests are always refused. TRUE marks the decision as handled, while other decision
// types such as responses return FALSE and get WebKit's default handling.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            if (is_own_page(webkit_uri_request_get_uri(request))) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        default:
            return FALSE;
    }
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Only the commit matters here. The new document has no subscriptions yet, so the old
    // document's listeners are cleared, and page_loaded then follows whether the committed URI is
    // ours.
    if (event == WEBKIT_LOAD_COMMITTED) {
        auto& state = *static_cast<Window::State*>(data);
        state.listeners.clear();
        state.page_loaded = state.shows_own_page();
    }
}

// Failures that leave the shown document as it was, and for which WebKit shows nothing.
bool keeps_the_document(const GError* error) {
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

// Instead of WebKit's own error document, which isn't our page and has no policy, the
// window shows its page again. Until that has loaded, the bridge answers nothing.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer data) {
    // These errors return FALSE and leave page_loaded and the shown document as they were.
    if (keeps_the_document(error)) {
        return FALSE;
    }
    auto& state = *static_cast<Window::State*>(data);
    state.page_loaded = false;
    // A failure of start_url itself is not retried, since reloading it could fail the same way
    // without end. TRUE still suppresses WebKit's error document.
    if (g_strcmp0(failing_uri, state.start_url.c_str()) != 0) {
        webkit_web_view_load_uri(view, state.start_url.c_str());
    }
    return TRUE;
}

// Permission requests (notifications, geolocation, media, clipboard reads) are refused: the
// page reaches such features only through the application's commands.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* state = static_cast<Window::State*>(data);
    // TRUE from delete-event stops GTK from closing the window. With no keep_open set, or when it
    // answers false, the close goes ahead.
    return state->keep_open && state->keep_open() ? TRUE : FALSE;
}

void apply_icon(GtkWindow* window, const Icon& icon) {
    // The buffer must hold exactly width × height × 4 RGBA bytes, for example 4096 for 32×32, or
    // the icon is left unchanged. The product is taken in size_t, not int.
    if (icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return;
    }
    // The pixbuf points into icon.rgba without copying it, and no destroy function is given.
    // gtk_window_set_icon takes its own reference, so the unref that follows drops only this
    // function's reference.
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

// The window and its web view show `colour` until the page draws, in place of the toolkit's
// light grey and the web view's white, which would flash before a dark page.
void apply_background(GtkWindow* window, WebKitWebView* view, const std::string& colour) {
    GdkRGBA rgba{};
    // An empty or unparsable colour leaves both defaults in place.
    if (colour.empty() || !gdk_rgba_parse(&rgba, colour.c_str())) {
        return;
    }
    webkit_web_view_set_background_color(view, &rgba);
    // The colour is written back in GDK's normalised form, whatever syntax the config used. For
    // example, "#202020" becomes "rgb(32,32,32)".
    gchar* parsed = gdk_rgba_to_string(&rgba);
    const std::string css = std::string("window { background-color: ") + parsed + "; }";
    g_free(parsed);
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window)),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider, so the rule stays applied after
    // this unref.
    g_object_unref(provider);
}

}  // namespace

bool Window::State::shows_own_page() const {
    return is_own_page(webkit_web_view_get_uri(view));
}

Window::Window(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Window> Window::create(GtkApplication* application, const WindowConfig& config,
                                       PageParts parts) {
    // State lives on the heap, so its address stays the same after it moves into the Window. That
    // is why the handlers can be given state.get() before the move.
    auto state = std::make_unique<State>();
    state->label = config.label;
    state->assets = &parts.assets;
    state->policy = std::move(parts.policy);
    state->grant = std::move(parts.grant);
    state->commands = &parts.commands;
    state->workers = &parts.workers;

    GtkWidget* window =
        application ? gtk_application_window_new(application) : gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Sinking the floating reference gives State a strong reference, which the destructor releases
    // after gtk_widget_destroy.
    state->window = GTK_WINDOW(g_object_ref_sink(window));
    gtk_window_set_title(state->window, config.title.c_str());
    gtk_window_set_default_size(state->window, config.width, config.height);
    GdkGeometry limits{};
    limits.min_width = config.min_width;
    limits.min_height = config.min_height;
    // Only the minimum size is a hint. config.width and config.height are just the default size.
    gtk_window_set_geometry_hints(state->window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(state->window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
    gtk_window_set_resizable(state->window, config.resizable);
    if (parts.icon) {
        apply_icon(state->window, *parts.icon);
    }

    // An ephemeral context keeps no cookies, cache or storage on disk. The assets and the bridge
    // are prepared before the view is created with this context and content manager.
    state->context = webkit_web_context_new_ephemeral();
    state->content = webkit_user_content_manager_new();
    serve_assets(*state);
    install_bridge(*state);

    state->view = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context,
                                       "user-content-manager", state->content, nullptr)));
    WebKitSettings* settings = webkit_web_view_get_settings(state->view);
    webkit_settings_set_enable_developer_extras(settings, parts.developer_tools);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Every handler except the permission one receives the State pointer, and the destructor
    // disconnects by that pointer.
    g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), state.get());
    g_signal_connect(state->view, "load-changed", G_CALLBACK(on_load_changed), state.get());
    g_signal_connect(state->view, "load-failed", G_CALLBACK(on_load_failed), state.get());
    g_signal_connect(state->view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
    g_signal_connect(state->window, "delete-event", G_CALLBACK(on_delete), state.get());

    apply_background(state->window, state->view, config.background);
    gtk_container_add(GTK_CONTAINER(state->window), GTK_WIDGET(state->view));
    gtk_widget_show(GTK_WIDGET(state->view));
    // For example, config.url "index.html" gives kPageOrigin + "/index.html", which passes
    // is_own_page.
    state->start_url = std::string(kPageOrigin) + "/" + config.url;
    webkit_web_view_load_uri(state->view, state->start_url.c_str());

    auto created = std::unique_ptr<Window>(new Window(std::move(state)));
    if (config.visible) {
        created->show();
    }
    return created;
}

Window::~Window() {
    // Handlers are disconnected first so that nothing emitted during destruction reaches the State
    // being freed. The widget is destroyed before the references to it and its parts are dropped.
    remove_bridge(*state_);
    g_signal_handlers_disconnect_by_data(state_->view, state_.get());
    g_signal_handlers_disconnect_by_data(state_->window, state_.get());
    gtk_widget_destroy(GTK_WIDGET(state_->window));
    g_object_unref(state_->window);
    g_object_unref(state_->view);
    g_object_unref(state_->content);
    g_object_unref(state_->context);
}

const std::string& Window::label() const {
    return state_->label;
}

void Window::show() {
    // Deiconifying and presenting make show also raise a minimised or buried window, not only an
    // unmapped one.
    gtk_window_deiconify(state_->window);
    gtk_widget_show(GTK_WIDGET(state_->window));
    gtk_window_present(state_->window);
}

void Window::hide() {
    gtk_widget_hide(GTK_WIDGET(state_->window));
}

bool Window::visible() const {
    return gtk_widget_get_visible(GTK_WIDGET(state_->window));
}

void Window::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    bool listened = false;
    // The whole list is scanned for a handler subscribed to this event name. When there is none,
    // no script call is made.
    for (const auto& [handler, name] : state_->listeners) {
        listened = listened || name == event;
    }
    if (!listened) {
        return;
    }
    // A payload that can't be written as JSON (text that isn't UTF-8, such as a path with
    // other bytes) is dropped: the page would get something other than what was sent.
    std::string text;
    try {
        text = payload.dump();
    } catch (const nlohmann::ordered_json::exception&) {
        return;
    }
    GVariantBuilder arguments;
    // Each vardict key becomes a named argument of the called function. Passing event and the JSON
    // text this way keeps their contents out of the script source. The call is fire-and-forget,
    // with no callback and no result checked.
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "event",
                          g_variant_new_string(std::string(event).c_str()));
    g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(text.c_str()));
    webkit_web_view_call_async_javascript_function(
        state_->view, "window.__desktopDispatch(event, payload);", -1,
        g_variant_builder_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void Window::on_close_request(std::function<bool()> keep_open) {
    // This replaces any earlier callback. An empty function lets every close go ahead.
    state_->keep_open = std::move(keep_open);
}

GtkWindow* Window::gtk_window() const {
    return state_->window;
}

WebKitWebView* Window::web_view() const {
    return state_->view;
}

}  // namespace desktop
