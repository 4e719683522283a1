/*
 * Builds requests for the site's API, sends them through detail::perform and turns each reply into
 * a typed record or an ApiError. Client holds the base address with its trailing slashes removed,
 * an optional bearer token and the HTTP settings. Signed-in calls take one path: build the
 * request, run authed (which fails with SignedOut when there is no token), send, map the status
 * through check, then parse the body, where a parse failure becomes a Network error prefixed
 * "error decoding response body". authorize_url only builds the browser's sign-in page address and
 * sends nothing.
 */
#include <algorithm>
#include <cctype>

#include <boost/url/encode.hpp>
#include <boost/url/grammar/alnum_chars.hpp>
#include <boost/url/grammar/lut_chars.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "http_transport.h"
#include "site_url.h"
#include "strict_json.h"
#include "uploader-core/api.h"
#include "uploader-core/gzip.h"

namespace core {
namespace {

// Used both as the Accept value and as the Content-Type of JSON request bodies.
constexpr std::string_view kJson = "application/json";

// Transport failures, undecodable bodies and refused addresses all become the Network kind, so
// they all display as failures to reach the site.
ApiError network(std::string description) {
    return ApiError{ApiError::Network{std::move(description)}};
}

ApiError decoding_failure(const std::string& why) {
    return network("error decoding response body: " + why);
}

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space is "+".
std::string form_encode(std::string_view text) {
    // Built once; every byte outside the kept set, including '~' and bytes of 0x80 and above,
    // becomes %XX, so "a b~" encodes as "a+b%7E".
    static constexpr auto kKept =
        boost::urls::grammar::lut_chars(boost::urls::grammar::alnum_chars) +
        boost::urls::grammar::lut_chars("*-._");
    boost::urls::encoding_opts opts;
    opts.space_as_plus = true;
    return boost::urls::encode(text, kKept, opts);
}

// Errors are checked in a fixed order: a transport error passes through unchanged, a non-2xx
// status is mapped by check, and only a 2xx body reaches the reader.
template <class Record>
std::expected<Record, ApiError> read_answer(
    const std::expected<HttpAnswer, ApiError>& answer,
    std::expected<Record, std::string> (*reader)(std::string_view)) {
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // check takes its answer by value, so the const answer is copied here.
    auto checked = check(*answer);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    auto record = reader(checked->body);
    if (!record) {
        return std::unexpected(decoding_failure(record.error()));
    }
    return std::move(*record);
}

// No headers and an empty body; signed-in callers still have to run authed on the result.
HttpRequest get(std::string url) {
    return HttpRequest{"GET", std::move(url), {}, {}};
}

}  // namespace

// Removes every header whose name matches ignoring case, then appends, so a name appears once and
// moves to the end of the list: setting "accept" replaces an earlier "Accept".
void HttpRequest::set_header(std::string name, std::string value, bool sensitive) {
    std::erase_if(headers, [&](const HttpHeader& h) {
        return std::ranges::equal(h.name, name, [](unsigned char a, unsigned char b) {
            return std::tolower(a) == std::tolower(b);
        });
    });
    headers.push_back({std::move(name), std::move(value), sensitive});
}

// Every trailing '/' is stripped, so a base ending in "//" still gives base + "/api/me", with one
// slash, from url("/me").
Client::Client(std::string_view base, std::optional<std::string> token, HttpSettings http)
    : token_(std::move(token)), http_(std::move(http)) {
    while (base.ends_with('/')) {
        base.remove_suffix(1);
    }
    base_ = base;
}

// The path is appended unchanged, so callers pass a leading '/'; url("") gives base + "/api",
// which upload_status uses to find the site's origin.
std::string Client::url(std::string_view path) const {
    return base_ + "/api" + std::string(path);
}

std::string Client::my_data_url() const {
    return base_ + "/me";
}

// The result text is appended without any encoding.
std::string Client::done_url(std::string_view result) const {
    return base_ + "/link/done?result=" + std::string(result);
}

std::expected<std::string, ApiError> Client::authorize_url(
    std::uint16_t port, std::string_view challenge, std::string_view state,
    std::optional<std::string_view> os) const {
    const std::string page = base_ + "/link/authorize";
    // Both the strict absolute-URI parse and detail::origin_of must accept the page address.
    auto parsed = boost::urls::parse_absolute_uri(page);
    if (!parsed || !detail::origin_of(page)) {
        return std::unexpected(
            network("the site address \"" + base_ + "\" isn't a valid web address"));
    }
    boost::urls::url u(*parsed);
    u.normalize_scheme();
    u.normalize_authority();
    // Normalizing first lets an upper-case scheme match; a base on https with port 443, or on http
    // with port 80, ends up with no port in the address.
    if (u.has_port() && ((u.scheme() == "https" && u.port() == "443") ||
                         (u.scheme() == "http" && u.port() == "80"))) {
        u.remove_port();
    }
    // A query already present in the base address is kept, and the new pairs follow it after '&'.
    std::string query(u.encoded_query());
    auto add = [&](std::string_view key, std::string_view value) {
        if (!query.empty()) {
            query += '&';
        }
        query += form_encode(key) + "=" + form_encode(value);
    };
    // With port 8080 and challenge "a b" the query gains "port=8080&challenge=a+b&state=…", with
    // "os" added last only when given.
    add("port", std::to_string(port));
    add("challenge", challenge);
    add("state", state);
    if (os) {
        add("os", *os);
    }
    u.set_encoded_query(query);
    return std::string(u.buffer());
}

// Fails before any request is sent when there is no token; both headers replace earlier ones of
// the same name, and the Authorization one is marked sensitive.
std::expected<void, ApiError> Client::authed(HttpRequest& request) const {
    if (!token_) {
        return std::unexpected(ApiError{ApiError::SignedOut{}});
    }
    request.set_header("Authorization", "Bearer " + *token_, true);
    request.set_header("Accept", std::string(kJson));
    return {};
}

std::expected<HttpAnswer, ApiError> Client::send(const HttpRequest& request) const {
    // Only a failed exchange is an error here; any HTTP status, 4xx and 5xx included, comes back
    // as an answer for check to judge.
    auto answer = detail::perform(request, http_);
    if (!answer) {
        return std::unexpected(network(answer.error()));
    }
    return std::move(*answer);
}

std::expected<SignedIn, ApiError> Client::exchange_code(std::string_view code,
                                                        std::string_view verifier) const {
    // No token is needed; ordered_json keeps "code" before "verifier" in the sent body.
    nlohmann::ordered_json body{{"code", code}, {"verifier", verifier}};
    HttpRequest request{"POST", url("/uploader/token"), {}, body.dump()};
    request.set_header("Accept", std::string(kJson));
    request.set_header("Content-Type", std::string(kJson));
    auto answer = send(request);
    // A 400 is caught before check, which would turn it into Rejected; here it becomes Status 400
    // with the kSignInRefused text.
    if (answer && answer->status == 400) {
        return std::unexpected(ApiError{ApiError::Status{400, std::string(kSignInRefused)}});
    }
    return read_answer(answer, &read_signed_in);
}

std::expected<Me, ApiError> Client::me() const {
    HttpRequest request = get(url("/me"));
    if (auto ok = authed(request); !ok) {
        return std::unexpected(ok.error());
    }
    return read_answer(send(request), &read_me);
}

// path is relative to /api; the body goes through the strict JSON parser and its value is
// converted to a plain nlohmann::json.
std::expected<nlohmann::json, ApiError> Client::sync_state(std::string_view path) const {
    HttpRequest request = get(url(path));
    if (auto ok = authed(request); !ok) {
        return std::unexpected(ok.error());
    }
    auto answer = send(request);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    // The answer isn't used again, so it is moved rather than copied.
    auto checked = check(std::move(*answer));
    if (!checked) {
        return std::unexpected(checked.error());
    }
    auto doc = detail::parse_strict_json(checked->body);
    if (!doc) {
        return std::unexpected(decoding_failure(doc.error()));
    }
    return nlohmann::json(doc->value);
}

std::expected<UploadStatus, ApiError> Client::upload(std::string_view path,
                                                     const nlohmann::json& payload) const {
    HttpRequest request{"POST", url(path), {}, {}};
    if (auto ok = authed(request); !ok) {
        return std::unexpected(ok.error());
    }
    request.set_header("Content-Type", std::string(kJson));
    request.set_header("Content-Encoding", "gzip");
    // Dumped compactly with invalid UTF-8 replaced instead of throwing, then compressed; the
    // Content-Encoding header announces the gzip body.
    request.body = gzip(payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return read_answer(send(request), &read_upload_status);
}

// status_url is absolute and used as given; authed runs first, so a missing token is reported
// before any address problem.
std::expected<UploadStatus, ApiError> Client::upload_status(std::string_view status_url) const {
    HttpRequest request = get(std::string(status_url));
    if (auto ok = authed(request); !ok) {
        return std::unexpected(ok.error());
    }
    // The request goes out only when the status address has the API's origin; an unparsable status
    // address, or a site origin that can't be found, gives a Network error and nothing is sent.
    auto site = detail::origin_of(url(""));
    auto target = detail::origin_of(status_url);
    if (!target) {
        return std::unexpected(
            network("error sending request for url (" + request.url + "): " + target.error()));
    }
    if (!site || !(*site == *target)) {
        return std::unexpected(
            network("the status address " + request.url + " isn't on the site " + base_));
    }
    return read_answer(send(request), &read_upload_status);
}

// 2xx answers pass unchanged; 401 and 403 mean SignedOut and 429 means Busy, all without reading
// the body.
std::expected<HttpAnswer, ApiError> check(HttpAnswer answer) {
    if (answer.status >= 200 && answer.status <= 299) {
        return answer;
    }
    switch (answer.status) {
        case 401:
        case 403:
            return std::unexpected(ApiError{ApiError::SignedOut{}});
        case 429:
            return std::unexpected(ApiError{ApiError::Busy{}});
        default:
            break;
    }
    // A body read_body can't read counts as an empty Body, so the error keeps an empty message and
    // no field errors.
    Body body = read_body(answer.body).value_or(Body{});
    // These three statuses carry the site's message and field errors as Rejected; every other
    // status keeps its numeric code.
    if (answer.status == 400 || answer.status == 413 || answer.status == 422) {
        return std::unexpected(
            ApiError{ApiError::Rejected{std::move(body.message), std::move(body.errors)}});
    }
    return std::unexpected(ApiError{ApiError::Status{answer.status, std::move(body.message)}});
}

}  // namespace core
