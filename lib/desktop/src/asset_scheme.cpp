#include <libsoup/soup.h>

#include <string>

#include "desktop/content_policy.h"
#include "window_state.h"

namespace desktop {
namespace {

void not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& state = *static_cast<Window::State*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    std::string prefix = std::string(kPageOrigin) + "/";
    if (!uri.starts_with(prefix)) {
        not_found(request);
        return;
    }
    // The asset key is the URI's path as WebKit parses it, not the raw text after the prefix.
    std::string key = webkit_uri_scheme_request_get_path(request);
    auto bytes = state.assets->lookup(key);
    if (!bytes) {
        not_found(request);
        return;
    }
    // Documents get their own hashes on top of the shared ones, and every other file gets the
    // shared list only, so each response carries a policy header.
    auto hashes = state.assets->document_script_hashes(key);
    std::vector<std::string_view> sources =
        hashes ? *hashes
               : std::vector<std::string_view>(state.assets->script_hashes().begin(),
                                               state.assets->script_hashes().end());
    std::string policy = policy_with_script_hashes(state.policy, sources);

    // Moved to the heap so the GBytes can point at the data without another copy. The free
    // function deletes the vector when the last reference to the bytes goes, which can be after
    // this handler returns.
    auto* plain = new std::vector<std::uint8_t>(std::move(*bytes));
    GBytes* body = g_bytes_new_with_free_func(
        plain->data(), plain->size(),
        [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); }, plain);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    std::string type(content_type_for(key));
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    // The policy travels as a response header built from state.policy plus the hash sources, so it
    // applies to every file served, not only to pages.
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

}  // namespace

void serve_assets(Window::State& state) {
    std::string scheme(kPageOrigin.substr(0, kPageOrigin.find(':')));
    webkit_web_context_register_uri_scheme(state.context, scheme.c_str(), on_request, &state,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(state.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace desktop
