/*
 * Sends one HTTP request through libcurl and follows redirects by hand, all under a single
 * deadline taken from the settings. perform drives the loop. Each hop goes through exchange on a
 * fresh easy handle with libcurl's own redirect following turned off. Every address, the first and
 * each redirect target, must pass checked_origin, where sendable_origin and libcurl's URL parser
 * have to agree on host and port. Between hops, follow rewrites the copied request, and
 * repeats_body refuses to carry a body to another origin. Every failure becomes one line naming
 * the URL that was being fetched.
 */
#include "http_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "site_url.h"

namespace core::detail {
namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run before any easy handle exists. call_once runs it exactly once even
// when several threads call perform at the same time.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Where an answer's body goes. Nothing may leave the callback as an exception: libcurl
// is C, so a failure is noted here and the transfer stopped by answering a short count.
struct BodySink {
    std::string* body;
    std::size_t limit;
    bool too_large = false;
    bool out_of_memory = false;
};

// libcurl treats any return other than size * count as a write error and aborts the transfer. The
// two flags let exchange report the real cause instead of that generic error. The body never
// exceeds limit, so limit - size cannot wrap. For example, with limit 10, 8 bytes held and 3
// arriving, 3 > 2 marks the answer too large.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) noexcept {
    auto& sink = *static_cast<BodySink*>(out);
    const std::size_t bytes = size * count;
    if (bytes > sink.limit - sink.body->size()) {
        sink.too_large = true;
        return 0;
    }
    try {
        sink.body->append(data, bytes);
    } catch (...) {
        sink.out_of_memory = true;
        return 0;
    }
    return bytes;
}

// Whole mebibytes read as such: 2097152 gives "2 MiB", while 1500000 and 0 are written as plain
// bytes.
std::string size_text(std::size_t bytes) {
    constexpr std::size_t kMiB = 1024 * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) {
        return std::to_string(bytes / kMiB) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

// Compares header names case-insensitively. ranges::equal also requires equal lengths. The
// unsigned char parameters keep tolower away from negative values.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

struct Hop {
    HttpAnswer answer;
    std::string redirect;  // the absolute address of a redirect, empty when there is none
};

// Makes one request and one answer, never following a redirect. The timeout is whatever is left of
// the overall deadline.
std::expected<Hop, std::string> exchange(const HttpRequest& request, const Origin& origin,
                                         const HttpSettings& settings,
                                         std::chrono::milliseconds remaining) {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected("the HTTP client couldn't start");
    }
    CURL* h = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    // When the list already exists, curl_slist_append returns the same head pointer. Calling reset
    // with that pointer would free the list that was just grown, so the old pointer is released
    // first. If the append fails (null), the old list stays and that header is left out.
    auto add_header = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown != nullptr) {
            headers.release();
            headers.reset(grown);
        }
    };
    for (const HttpHeader& header : request.headers) {
        add_header(header.name + ": " + header.value);
    }
    // A header with an empty value stops libcurl from adding its own Expect header.
    add_header("Expect:");  // no 100-continue round trip

    Hop hop;
    // libcurl writes into this buffer during curl_easy_perform. It lives on this stack frame,
    // which outlasts the call.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Redirects come back to perform so that every target is checked before it is contacted.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl reads a timeout of 0 as no limit at all, so the value is kept at 1 ms or more.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::max<long>(1, remaining.count())));
    if (origin.loopback) {
        // A proxy can't reach this computer's own services.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    // The list must stay alive until curl_easy_perform returns. headers frees it only when this
    // function ends.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The sink writes straight into the answer that is returned on success.
    BodySink sink{&hop.answer.body, settings.max_answer_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // The size is set explicitly so a body containing zero bytes is sent whole. libcurl reads
    // request.body in place, and the reference keeps it alive for the transfer.
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
    } else if (request.method != "GET") {
        // Methods such as PUT or DELETE are sent by name over the default request.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode code = curl_easy_perform(h);
    // Checked before the curl code, because a refused write only surfaces as a generic write
    // error.
    if (sink.too_large || sink.out_of_memory) {
        const std::string why = sink.too_large
                                    ? "the answer is larger than " + size_text(sink.limit)
                                    : "there isn't enough memory for the answer";
        return std::unexpected("error reading response for url (" + request.url + "): " + why);
    }
    if (code != CURLE_OK) {
        // The error buffer usually has more detail than the generic text for the code.
        std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return std::unexpected("error sending request for url (" + request.url + "): " + reason);
    }
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    hop.answer.status = static_cast<std::uint16_t>(status);
    char* location = nullptr;
    // libcurl resolves the Location header against the current URL and returns the absolute
    // address, or null when there is none. The string belongs to the handle, so it is copied
    // before the handle is freed.
    if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
        hop.redirect = location;
    }
    return hop;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Whether libcurl, which makes the connection, reads the same host and port from the
// address as the checks did; any difference between the two parsers refuses the address.
bool curl_agrees(const std::string& url, const Origin& origin) {
    // Any failure to parse or to read a part counts as disagreement.
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) {
            return std::nullopt;
        }
        std::string copy = text;
        curl_free(text);
        return copy;
    };
    auto host = part(CURLUPART_HOST, 0);
    auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!host || !port) {
        return false;
    }
    // The host is lowered before comparing, so "Example.COM" is compared as "example.com".
    std::ranges::transform(*host, host->begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return *host == origin.host && *port == std::to_string(origin.port);
}

// The origin of an address the request may go to, checked by both parsers.
std::expected<Origin, std::string> checked_origin(const std::string& url) {
    auto origin = sendable_origin(url);
    // libcurl is consulted only when sendable_origin accepted the address. Its own error passes
    // through unchanged.
    if (origin && !curl_agrees(url, *origin)) {
        return std::unexpected("\"" + url + "\" isn't a valid web address");
    }
    return origin;
}

// Other 3xx codes, such as 304, are returned to the caller as ordinary answers.
bool is_redirect(std::uint16_t status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// 307 and 308 repeat the method and the body at the new address.
bool repeats_body(const HttpRequest& request, std::uint16_t status) {
    // After a GET with no body, 307 gives false. After a POST, or a GET that carries a body, it
    // gives true.
    return (status == 307 || status == 308) &&
           (!request.body.empty() || (request.method != "GET" && request.method != "HEAD"));
}

// What a redirect makes of the request: 303, and 301/302 after a POST, become a GET
// without a body; a new origin loses the sensitive headers.
void follow(HttpRequest& request, std::uint16_t status, std::string target,
            const Origin& first_origin, const Origin& target_origin) {
    // A POST answered by 302 becomes a GET with no body or body headers. A HEAD answered by 303
    // stays a HEAD. A PUT answered by 301 keeps its method and body.
    const bool to_get =
        status == 303 || ((status == 301 || status == 302) && request.method == "POST");
    if (to_get && request.method != "HEAD") {
        request.method = "GET";
        request.body.clear();
        std::erase_if(request.headers, [](const HttpHeader& h) {
            return same_name(h.name, "Content-Type") || same_name(h.name, "Content-Encoding") ||
                   same_name(h.name, "Content-Length");
        });
    }
    // The comparison is with the first origin, not the previous hop. Once sensitive headers are
    // erased, they stay erased even if a later hop returns to the first origin.
    if (!(target_origin == first_origin)) {
        std::erase_if(request.headers, [](const HttpHeader& h) { return h.sensitive; });
    }
    request.url = std::move(target);
}

}  // namespace

// The request is copied because follow rewrites its method, body, headers and URL from hop to hop.
std::expected<HttpAnswer, std::string> perform(const HttpRequest& original,
                                               const HttpSettings& settings) {
    init_curl_once();
    // One deadline covers every hop. Each exchange gets only what remains of it.
    const auto deadline = Clock::now() + settings.timeout;
    HttpRequest request = original;
    auto first_origin = checked_origin(request.url);
    if (!first_origin) {
        return std::unexpected("error sending request for url (" + request.url +
                               "): " + first_origin.error());
    }
    Origin origin = *first_origin;
    // redirects counts the redirects already followed.
    for (int redirects = 0;; ++redirects) {
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            return std::unexpected("error sending request for url (" + request.url +
                                   "): operation timed out");
        }
        auto hop = exchange(request, origin, settings, remaining);
        if (!hop) {
            return std::unexpected(hop.error());
        }
        // A redirect status without a usable Location is handed back as an ordinary answer.
        if (!is_redirect(hop->answer.status) || hop->redirect.empty()) {
            return std::move(hop->answer);
        }
        // With max_redirects 3, three redirects are followed and a fourth is refused. With 0, any
        // redirect fails.
        if (redirects == settings.max_redirects) {
            return std::unexpected("error following redirect for url (" + request.url +
                                   "): too many redirects");
        }
        auto next = checked_origin(hop->redirect);
        if (!next) {
            return std::unexpected("error following redirect for url (" + request.url +
                                   "): " + next.error());
        }
        // The check is against the first origin, so a body may only be repeated at addresses with
        // that same origin.
        if (repeats_body(request, hop->answer.status) && !(*next == *first_origin)) {
            return std::unexpected("error following redirect for url (" + request.url +
                                   "): the site asked to send the request's data on to another "
                                   "address (" +
                                   hop->redirect + ")");
        }
        follow(request, hop->answer.status, std::move(hop->redirect), *first_origin, *next);
        // origin follows the target, so the proxy bypass for loopback applies to the hop actually
        // being contacted.
        origin = *next;
    }
}

}  // namespace core::detail
