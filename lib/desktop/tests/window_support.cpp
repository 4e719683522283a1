/*
 * Helpers that let tests wait on GTK and WebKit work without a running main loop. They poll the
 * default main context until a condition holds or a deadline passes. run_js and wait_for_load
 * register callbacks that write into a struct on the stack, pump until a flag flips, then read the
 * result. record_page_problems installs a user script that earlier-shown pages don't get, so a
 * page loaded before the call needs a reload to be recorded.
 */
#include "window_support.h"

#include <gtk/gtk.h>

#include <optional>

namespace desktop::test {

// The deadline is checked only after done() fails, so a condition that holds at the deadline still
// counts as met.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Non-blocking: FALSE makes the call return at once when nothing is pending, and the 1 ms
        // sleep keeps the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    // The condition never holds, so this always runs for the full duration, and the false answer
    // is dropped.
    pump_until([] { return false; }, duration);
}

std::expected<nlohmann::json, std::string> run_js(WebKitWebView* view, std::string_view body) {
    struct Outcome {
        bool done = false;
        std::expected<nlohmann::json, std::string> value = nullptr;
    } outcome;
    // Wrapping the body in an async function lets it use await and return. Stringifying in the
    // page turns undefined into null, because JSON.stringify(undefined) gives no text. For
    // example, "return 5;" comes back as the text "5" and parses to the JSON number 5.
    std::string wrapped = "const __value = await (async () => {\n" + std::string(body) +
                          "\n})();\nreturn JSON.stringify(__value === undefined ? null : __value);";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& outcome = *static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                // A throw or a rejected promise in the body arrives here as a GError, and its
                // message becomes the answer.
                outcome.value = std::unexpected(std::string(error->message));
                g_error_free(error);
            } else {
                char* text = jsc_value_to_string(value);
                // With exceptions off, text that isn't JSON gives a discarded value instead of
                // throwing inside the callback.
                outcome.value = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
                g_object_unref(value);
            }
            outcome.done = true;
        },
        &outcome);
    if (!pump_until([&] { return outcome.done; })) {
        return std::unexpected(std::string("timed out"));
    }
    return outcome.value;
}

bool wait_for_load(WebKitWebView* view) {
    // A load that a newer one replaced (a reload right after the window opened) also
    // reports "finished", after "failed" with the cancelled error; that one doesn't count.
    struct State {
        bool finished = false;
        bool skip_next_finish = false;
    } state;
    // Returning FALSE lets the other load-failed handlers run too.
    gulong failed_id = g_signal_connect(
        view, "load-failed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
            if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) {
                static_cast<State*>(data)->skip_next_finish = true;
            }
            return FALSE;
        }),
        &state);
    gulong changed_id = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            auto* state = static_cast<State*>(data);
            if (event != WEBKIT_LOAD_FINISHED) {
                return;
            }
            // Each cancelled failure cancels exactly one following finish, the one belonging to
            // the replaced load.
            if (state->skip_next_finish) {
                state->skip_next_finish = false;
            } else {
                state->finished = true;
            }
        }),
        &state);
    bool ok = pump_until([&] { return state.finished; });
    // Both handlers point at `state` on this stack frame, so they are removed before returning.
    g_signal_handler_disconnect(view, failed_id);
    g_signal_handler_disconnect(view, changed_id);
    return ok;
}

// Listening to 'error' in the capture phase (the trailing true) also records resource load
// failures, which don't bubble; their message falls back to the element's src.
void record_page_problems(WebKitWebView* view) {
    WebKitUserScript* script = webkit_user_script_new(
        R"js(window.__problems = [];
document.addEventListener('securitypolicyviolation',
    e => window.__problems.push('policy: ' + e.violatedDirective + ' ' + e.blockedURI));
window.addEventListener('error',
    e => window.__problems.push('error: ' + (e.message || (e.target && e.target.src) || e.type)),
    true);
window.addEventListener('unhandledrejection',
    e => window.__problems.push('rejection: ' + e.reason));)js",
        WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
        nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    // The content manager keeps its own reference, so the script's reference is dropped here.
    webkit_user_script_unref(script);
}

}  // namespace desktop::test
