#pragma once
// The site client: the only code that talks to the site's HTTP API.
//
// A `Client` holds the site address (trailing "/" removed), the optional access token and
// the HTTP settings; it keeps nothing between requests, so make a new one whenever needed.
// Requests block the calling thread (run them off the main thread) and give their answer
// record or an `ApiError`. Requests that need the token send nothing without one.
//
// Transport rules: plain HTTP goes only to this computer (localhost, 127.0.0.0/8, ::1),
// redirects included; at most `max_redirects` redirects are followed, and the token is
// never sent to an origin other than the one the request was made for. A 307 or 308
// redirect, which repeats the request's body, is followed only within the request's own
// origin. An answer longer than `max_answer_bytes` fails the request. A status address
// given by the site must share the site address's scheme, host and port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "uploader-core/answers.h"
#include "uploader-core/api_error.h"

namespace core {

inline constexpr std::string_view kUserAgent = "OrvaneUploader/0.1.0";
inline constexpr std::string_view kSignInRefused = "The site didn't accept the sign-in. Try again.";

struct HttpSettings {
    std::string user_agent{kUserAgent};
    std::chrono::milliseconds timeout{60'000};  // the whole request, redirects included
    int max_redirects = 5;
    std::size_t max_answer_bytes = 32 * 1024 * 1024;  // far above any real answer
};

struct HttpHeader {
    std::string name;
    std::string value;
    bool sensitive = false;  // never shown in descriptions; dropped on a cross-origin redirect
};

struct HttpRequest {
    std::string method;
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;

    // Replaces any header of the same name (names compare without case).
    void set_header(std::string name, std::string value, bool sensitive = false);
};

struct HttpAnswer {
    std::uint16_t status = 0;
    std::string body;
};

class Client {
  public:
    Client(std::string_view base, std::optional<std::string> token, HttpSettings http = {});

    const std::string& base() const { return base_; }
    const std::optional<std::string>& token() const { return token_; }

    // "{base}/api{path}".
    std::string url(std::string_view path) const;
    // "{base}/me", the user's data page.
    std::string my_data_url() const;
    // "{base}/link/done?result={result}", the word as it stands.
    std::string done_url(std::string_view result) const;
    // The authorization page with the form-encoded pairs port, challenge, state and, when
    // given, os. Fails when the site address isn't a valid absolute URL.
    std::expected<std::string, ApiError> authorize_url(std::uint16_t port,
                                                       std::string_view challenge,
                                                       std::string_view state,
                                                       std::optional<std::string_view> os) const;

    // Adds the bearer token (sensitive) and Accept, or gives `SignedOut` without a token.
    std::expected<void, ApiError> authed(HttpRequest& request) const;

    std::expected<SignedIn, ApiError> exchange_code(std::string_view code,
                                                    std::string_view verifier) const;
    std::expected<Me, ApiError> me() const;
    std::expected<nlohmann::json, ApiError> sync_state(std::string_view path) const;
    // Posts the compact JSON of the payload, gzip-compressed.
    std::expected<UploadStatus, ApiError> upload(std::string_view path,
                                                 const nlohmann::json& payload) const;
    // GETs the status address an `UploadStatus` gave, which must be on the site's origin.
    std::expected<UploadStatus, ApiError> upload_status(std::string_view status_url) const;

    // Sends one request under the transport rules; any failure to get an answer is
    // `Network`. The answer's status is not looked at.
    std::expected<HttpAnswer, ApiError> send(const HttpRequest& request) const;

  private:
    std::string base_;
    std::optional<std::string> token_;
    HttpSettings http_;
};

// Passes a 2xx answer untouched; maps any other status to its `ApiError`, reading the
// body as the site's error answer (an unreadable one counts as empty).
std::expected<HttpAnswer, ApiError> check(HttpAnswer answer);

}  // namespace core
