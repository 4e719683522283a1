/*
 * Connects a window's web page to the host. install_bridge injects a client script that defines
 * window.desktop, and registers a message handler that can reply. on_message parses each JSON
 * call, sends "command" calls to dispatch and every other kind to run_operation, and always
 * answers through an Answer that holds the reply. Event subscriptions are kept in state.listeners
 * by handler id. The Window::State given as signal data must stay alive until remove_bridge
 * disconnects it.
 */
#include <memory>
#include <string>

#include "desktop/dispatch.h"
#include "window_state.h"

namespace desktop {
namespace {

// This name must match both window.webkit.messageHandlers.desktop in the script and the detail of
// the signal name connected in install_bridge.
constexpr const char* kHandlerName = "desktop";

// The page's client library, injected into the top frame before the page's own scripts.
// Calls travel as JSON text and answers come back as JSON text, so nothing the host sends
// is ever read as script.
constexpr const char* kClientScript = R"js((() => {
  const channel = window.webkit.messageHandlers.desktop;
  const call = async (kind, name, args) => {
    const answer = JSON.parse(await channel.postMessage(
        JSON.stringify({kind, name, args: args === undefined ? {} : args})));
    if ('error' in answer) throw answer.error;
    return answer.ok;
  };
  const handlers = new Map();
  let lastId = 0;
  const listen = async (event, handler) => {
    const id = ++lastId;
    handlers.set(id, {event, handler});
    try {
      await call('operation', 'event.listen', {event, handler: id});
    } catch (error) {
      handlers.delete(id);
      throw error;
    }
    return () => {
      handlers.delete(id);
      return call('operation', 'event.unlisten', {event, handler: id});
    };
  };
  const dispatch = (event, payloadText) => {
    const payload = JSON.parse(payloadText);
    for (const [id, listener] of handlers) {
      if (listener.event !== event) continue;
      try {
        listener.handler({event, id, payload});
      } catch (error) {
        queueMicrotask(() => { throw error; });
      }
    }
  };
  Object.defineProperty(window, 'desktop', {value: Object.freeze({
    invoke: (name, args) => call('command', name, args),
    listen,
    openFolder: (options) => call('operation', 'dialog.open', options),
  })});
  Object.defineProperty(window, '__desktopDispatch', {value: dispatch});
})();)js";

using ReplyPtr = std::shared_ptr<WebKitScriptMessageReply>;
using ContextPtr = std::shared_ptr<JSCContext>;

// The reply and the JS context are referenced into shared pointers, so the Answer can be called
// after the signal handler returns, and its copies share them. A result becomes {"ok": value} or
// {"error": message}. Invalid UTF-8 in the result is replaced rather than thrown on.
Answer answer_for(WebKitScriptMessageReply* reply, JSCContext* context) {
    ReplyPtr held(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    ContextPtr held_context(static_cast<JSCContext*>(g_object_ref(context)), g_object_unref);
    return [held, held_context](CommandResult result) {
        nlohmann::ordered_json answer = result ? nlohmann::ordered_json{{"ok", *result}}
                                               : nlohmann::ordered_json{{"error", result.error()}};
        std::string text =
            answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(held_context.get(), text.c_str());
        webkit_script_message_reply_return_value(held.get(), value);
        g_object_unref(value);
    };
}

std::string refused(std::string_view operation, std::string_view window) {
    return "operation `" + std::string(operation) + "` is not allowed in window `" +
           std::string(window) + "`";
}

void run_operation(Window::State& state, std::string_view name, const nlohmann::json& args,
                   Answer answer) {
    // The grant decides by window label, by whether the application's own page is loaded, and by
    // operation name. A refusal answers before any argument is read.
    if (!state.grant.allows(state.label, state.page_loaded && state.shows_own_page(), name)) {
        answer(std::unexpected(refused(name, state.label)));
        return;
    }
    auto text_arg = [&](const char* key) -> std::optional<std::string> {
        auto found = args.find(key);
        if (found == args.end() || !found->is_string()) {
            return std::nullopt;
        }
        return found->get<std::string>();
    };
    // Handler ids arrive as JavaScript numbers, so they are read as doubles and used as the
    // listener keys.
    auto handler_arg = [&]() -> std::optional<double> {
        auto found = args.find("handler");
        if (found == args.end() || !found->is_number()) {
            return std::nullopt;
        }
        return found->get<double>();
    };

    if (name == operation::kEventListen || name == operation::kEventUnlisten) {
        auto event = text_arg("event");
        auto handler = handler_arg();
        if (!event || !handler) {
            answer(std::unexpected(invalid_args(!event ? "event" : "handler", name,
                                                "expected an event and a handler")));
            return;
        }
        if (name == operation::kEventListen) {
            // Listening again with the same id replaces its event. Unlistening an id that isn't
            // present has no effect, and both answer null.
            state.listeners.insert_or_assign(*handler, *event);
        } else {
            state.listeners.erase(*handler);
        }
        answer(nullptr);
        return;
    }
    if (name == operation::kDialogOpen) {
        // A missing or non-string title falls back to "Choose a folder". The answer moves into
        // choose_folder, which answers later.
        choose_folder(state.window, text_arg("title").value_or("Choose a folder"),
                      std::move(answer));
        return;
    }
    answer(std::unexpected("operation `" + std::string(name) + "` not found"));
}

// Returns TRUE: every message is answered, now or later.
gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
    // The State is the pointer passed as data in install_bridge.
    auto& state = *static_cast<Window::State*>(data);
    Answer answer = answer_for(reply, jsc_value_get_context(message));
    // Any call is refused unless the application's own page has loaded and this window's label is
    // the one the grant is for.
    if (!state.page_loaded || !state.shows_own_page() || state.label != state.grant.window_label) {
        answer(std::unexpected(std::string("The bridge answers only the application's page.")));
        return TRUE;
    }
    nlohmann::json call;
    if (jsc_value_is_string(message)) {
        char* text = jsc_value_to_string(message);
        // The JSON is parsed without exceptions: bad text yields a discarded value, which is
        // caught by the object check below. A message that isn't a string leaves call null.
        call = nlohmann::json::parse(text, nullptr, false);
        g_free(text);
    }
    if (!call.is_object() || !call.contains("kind") || !call.contains("name") ||
        !call["kind"].is_string() || !call["name"].is_string()) {
        answer(std::unexpected(std::string("The bridge received a call it can't read.")));
        return TRUE;
    }
    std::string kind = call["kind"];
    std::string name = call["name"];
    // A missing "args" becomes an empty object.
    nlohmann::json args = call.value("args", nlohmann::json::object());
    // Every kind other than "command" goes to run_operation, which answers "not found" for unknown
    // names.
    if (kind == "command") {
        dispatch(*state.commands, *state.workers, name, args, std::move(answer));
    } else {
        run_operation(state, name, args, std::move(answer));
    }
    return TRUE;
}

}  // namespace

void install_bridge(Window::State& state) {
    WebKitUserScript* script =
        webkit_user_script_new(kClientScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(state.content, script);
    webkit_user_script_unref(script);
    // The signal detail is the handler name, so only messages posted to the "desktop" handler
    // reach on_message.
    g_signal_connect(state.content,
                     (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(on_message), &state);
    webkit_user_content_manager_register_script_message_handler_with_reply(state.content,
                                                                           kHandlerName, nullptr);
}

// Disconnects every signal handler connected to the content manager with this state as its data,
// then unregisters the name.
void remove_bridge(Window::State& state) {
    g_signal_handlers_disconnect_by_data(state.content, &state);
    webkit_user_content_manager_unregister_script_message_handler(state.content, kHandlerName);
}

}  // namespace desktop
