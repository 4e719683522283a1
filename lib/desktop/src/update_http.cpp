/*
 * Wraps libcurl for the updater. Each address is parsed with curl's URL API and accepted only as
 * https, or as http to a loopback host, and the transfer is then limited to those protocols,
 * redirects included. get() drives one easy handle whose write callback feeds a Sink, which
 * appends to a string or writes to a FILE, counts bytes against the limit and reports progress.
 * fetch_text leaves the status to the caller, while fetch_to_file accepts only 200 and flushes the
 * file.
 */
#include "update_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

namespace desktop::detail {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Scheme and host are compared in lowercase, so "HTTPS" or "LocalHost" match too.
std::string lower(std::string text) {
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Copies the text curl allocated and frees curl's copy; a failed lookup or a missing part yields
// no value.
std::optional<std::string> url_part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) {
        return std::nullopt;
    }
    std::string copy = text;
    curl_free(text);
    return copy;
}

bool is_loopback_host(const std::string& host) {
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    // A dotted IPv4 address in 127.0.0.0/8.
    if (!host.starts_with("127.")) {
        return false;
    }
    int dots = 0;
    for (char c : host) {
        if (c == '.') {
            ++dots;
        } else if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return dots == 3;
}

struct Address {
    bool loopback = false;
};

// Decides whether an address is allowed and whether it is loopback, which get() uses to widen the
// protocols and bypass proxies.
std::expected<Address, std::string> checked(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return std::unexpected("\"" + url + "\" isn't a valid web address");
    }
    auto scheme = url_part(parsed.get(), CURLUPART_SCHEME);
    auto host = url_part(parsed.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) {
        return std::unexpected("\"" + url + "\" isn't a valid web address");
    }
    Address address{.loopback = is_loopback_host(lower(*host))};
    if (lower(*scheme) == "https" || (lower(*scheme) == "http" && address.loopback)) {
        return address;
    }
    return std::unexpected("\"" + url + "\" isn't an https address");
}

// curl_global_init must run before any handle is made, and only once, so call_once guards it
// across threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Exactly one of `text` and `file` is set by the callers below; `easy` is filled in by get() so
// the callback can read the announced length.
struct Sink {
    std::uint64_t max_bytes = 0;
    std::uint64_t received = 0;
    bool too_large = false;
    std::string* text = nullptr;
    std::FILE* file = nullptr;
    bool write_failed = false;
    const ChunkProgress* progress = nullptr;
    CURL* easy = nullptr;
};

// Returning fewer bytes than given makes curl abort with a write error, and the flags record why.
// With a 1 MiB limit (1,048,576), 1,048,000 bytes received and a 1,000-byte chunk, the sum of
// 1,049,000 is over, so the transfer stops. An unknown content length (-1) reaches the progress
// callback as no value.
std::size_t take(char* data, std::size_t size, std::size_t count, void* out) {
    auto* sink = static_cast<Sink*>(out);
    const std::size_t bytes = size * count;
    if (sink->received + bytes > sink->max_bytes) {
        sink->too_large = true;
        return 0;  // ends the transfer
    }
    sink->received += bytes;
    if (sink->text != nullptr) {
        sink->text->append(data, bytes);
    } else if (std::fwrite(data, 1, bytes, sink->file) != bytes) {
        sink->write_failed = true;
        return 0;
    }
    if (sink->progress != nullptr && *sink->progress) {
        curl_off_t length = -1;
        curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        (*sink->progress)(sink->received,
                          length >= 0 ? std::optional<std::uint64_t>(length) : std::nullopt);
    }
    return bytes;
}

// Whole MiB, rounded down: 512 MiB prints as "512 MiB", and 1.5 MiB as "1 MiB".
std::string byte_size(std::uint64_t bytes) {
    return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

// Runs one GET into `sink`; the answer's status on success.
std::expected<long, std::string> get(const std::string& url, const Limits& limits, Sink& sink) {
    auto address = checked(url);
    if (!address) {
        return std::unexpected(address.error());
    }
    init_curl_once();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return std::unexpected(std::string("the HTTP client couldn't start"));
    }
    CURL* h = easy.get();
    sink.easy = h;
    // curl writes its detailed message here on failure; it lives until perform returns, which is
    // all this needs.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    // Restricting protocols here too means a redirect can't leave https for a non-loopback
    // address.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, address->loopback ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, address->loopback ? "http,https" : "https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps curl from using signals for timeouts, which matters when requests run outside the main
    // thread.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "orvane-uploader-updater");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(limits.total_timeout.count()));
    // A stalled transfer ends long before the overall limit.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    // Lets curl refuse early when the announced size is too big; take() still counts bytes for
    // answers without a length.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
    if (address->loopback) {
        // A local test server is reached directly, not through a proxy taken from the environment.
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    }
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, take);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

    const CURLcode code = curl_easy_perform(h);
    // Checked before the write flag and the curl code, since both of the callback's stops also end
    // with curl reporting a write error.
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected("the answer from " + url + " is larger than " +
                               byte_size(limits.max_bytes));
    }
    if (sink.write_failed) {
        return std::unexpected(std::string("the download couldn't be written to disk"));
    }
    if (code != CURLE_OK) {
        std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
        return std::unexpected("couldn't reach " + url + ": " + reason);
    }
    long status = 0;
    // Any status, including 404 or 500, counts as success here; judging it is left to the caller.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace

std::expected<void, std::string> check_update_address(const std::string& url) {
    auto address = checked(url);
    if (!address) {
        return std::unexpected(address.error());
    }
    return {};
}

// The body is kept whatever the status, so read_feed can report the status itself.
std::expected<FetchedText, std::string> fetch_text(const std::string& url, const Limits& limits) {
    FetchedText fetched;
    Sink sink{.max_bytes = limits.max_bytes, .text = &fetched.body};
    auto status = get(url, limits, sink);
    if (!status) {
        return std::unexpected(status.error());
    }
    fetched.status = *status;
    return fetched;
}

// On any failure `out` may already hold part of the body; the caller owns and closes the file.
std::expected<void, std::string> fetch_to_file(const std::string& url, const Limits& limits,
                                               std::FILE* out, const ChunkProgress& progress) {
    Sink sink{.max_bytes = limits.max_bytes, .file = out, .progress = &progress};
    auto status = get(url, limits, sink);
    if (!status) {
        return std::unexpected(status.error());
    }
    if (*status != 200) {
        return std::unexpected(url + " answered with status " + std::to_string(*status));
    }
    if (std::fflush(out) != 0) {
        return std::unexpected(std::string("the download couldn't be written to disk"));
    }
    return {};
}

}  // namespace desktop::detail
