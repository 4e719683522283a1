/*
 * Serves a fake site over HTTP on a loopback port, running on its own thread and passing every
 * GET, POST, PUT and DELETE to one handler. Each request is recorded, counted per method and path,
 * and offered to an override hook if one is set; no hook, or a hook returning nullopt, falls to
 * the default routes: token exchange, the account check, sync state, uploads and status polling
 * that answers pending a set number of times. All shared state sits behind one mutex, and hooks
 * run outside it.
 */
#include "fake-site/fake_site.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>

namespace fake {
namespace {

// Case-insensitive byte comparison; ranges::equal also requires equal lengths.
bool same_name(std::string_view a, std::string_view b) {
    return std::ranges::equal(
        a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

bool is_upload_path(const std::string& path) {
    return path == "/api/uploads" || path == "/api/guild/uploads" || path == "/api/fishing/uploads";
}

Reply message(int status, std::string text) {
    return Reply::json(status, nlohmann::json{{"message", std::move(text)}});
}

}  // namespace

// Every value of a repeated header, in the order received.
std::vector<std::string> Recorded::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) {
            values.push_back(value);
        }
    }
    return values;
}

// The first of possibly several values, or nullopt if the header is absent.
std::optional<std::string> Recorded::header(std::string_view name) const {
    auto values = header_values(name);
    if (values.empty()) {
        return std::nullopt;
    }
    return values.front();
}

// Heap-allocated through unique_ptr, so the handler's captured reference stays valid wherever
// FakeSite itself lives.
struct FakeSite::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::string token = "site-token-1";
    std::string battletag = "Tester#1234";
    std::map<std::string, nlohmann::json> sync_states;
    int pending_answers = 0;
    std::map<std::string, int> pending_left;  // upload id to pending answers still to give
    int next_upload = 1;
    std::map<std::pair<std::string, std::string>, Hook> hooks;
    // Per method and path, how many requests have arrived; the handler passes this to hooks as
    // nth.
    std::map<std::pair<std::string, std::string>, int> route_counts;
    std::vector<Recorded> requests;
    std::vector<std::pair<std::string, nlohmann::json>> uploads;

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Called with the mutex held.
    Reply status_reply(const std::string& id, int number) {
        // Ids the site never issued answer 404.
        auto it = pending_left.find(id);
        if (it == pending_left.end()) {
            return message(404, "No such upload.");
        }
        // Each reply spends one pending answer; with two, the POST reply and the first poll say
        // pending and the second poll says processed.
        const bool pending = it->second > 0;
        if (pending) {
            --it->second;
        }
        return Reply::json(
            200, nlohmann::json{
                     {"id", id},
                     {"status", pending ? "pending" : "processed"},
                     {"url", base() + "/api/uploads/" + id + "/status/" + std::to_string(number)},
                     {"charactersCount", 1},
                 });
    }

    // Called with the mutex held.
    Reply default_reply(const Recorded& request) {
        const std::string& path = request.path;
        // Token exchange needs no sign-in, only a JSON object holding code and verifier; a body
        // that fails to parse is not an object, so it gets 422 too.
        if (request.method == "POST" && path == "/api/uploader/token") {
            auto body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_object() || !body.contains("code") || !body.contains("verifier")) {
                return message(422, "The sign-in request is incomplete.");
            }
            return Reply::json(200,
                               nlohmann::json{{"access_token", token}, {"battletag", battletag}});
        }
        // Every other route needs the current token; a missing header compares unequal and gets
        // 401.
        if (request.header("Authorization") != "Bearer " + token) {
            return message(401, "Unauthenticated.");
        }
        if (request.method == "GET" && path == "/api/me") {
            return Reply::json(200, nlohmann::json{{"battletag", battletag}});
        }
        if (request.method == "GET" && path.ends_with("sync-state")) {
            // substr(4) drops the /api prefix, so set_sync_state keys look like
            // /fishing/sync-state; an unset path answers null JSON.
            auto it = sync_states.find(path.substr(4));
            return Reply::json(200, it == sync_states.end() ? nlohmann::json() : it->second);
        }
        if (request.method == "POST" && is_upload_path(path)) {
            // Only the header is checked here.
            if (request.header("Content-Encoding") != "gzip") {
                return message(415, "Uploads must be gzip-compressed.");
            }
            auto payload = nlohmann::json::parse(request.body, nullptr, false);
            if (payload.is_discarded() || !payload.is_object()) {
                return Reply::json(
                    422, nlohmann::json{{"message", "The upload isn't valid."},
                                        {"errors", {{"payload", {"isn't a JSON object"}}}}});
            }
            // Stored without the /api prefix, which is the form uploads() filters on.
            uploads.emplace_back(path.substr(4), payload);
            // Ids run u1, u2 and so on across the site's whole life, not per test.
            const std::string id = "u" + std::to_string(next_upload++);
            // The pending count is taken when the upload arrives, so later set_pending_answers
            // calls leave it unchanged.
            pending_left[id] = pending_answers;
            return status_reply(id, 1);
        }
        static const std::regex kStatus(R"(/api/uploads/([^/]+)/status/(\d+))");
        std::smatch match;
        if (request.method == "GET" && std::regex_match(path, match, kStatus)) {
            // A poll of status/N replies with the address of status/N+1.
            return status_reply(match[1], std::stoi(match[2]) + 1);
        }
        return message(404, "Not found.");
    }

    void handle(const httplib::Request& req, httplib::Response& res) {
        // Query and headers are filled below.
        Recorded request{req.method, req.path, {}, {}, req.body};
        const auto question = req.target.find('?');
        if (question != std::string::npos) {
            request.query = req.target.substr(question + 1);
        }
        // Leaves out the connection details httplib adds as headers, so only what the client sent
        // is recorded.
        for (const auto& [name, value] : req.headers) {
            if (!same_name(name, "REMOTE_ADDR") && !same_name(name, "REMOTE_PORT") &&
                !same_name(name, "LOCAL_ADDR") && !same_name(name, "LOCAL_PORT")) {
                request.headers.emplace_back(name, value);
            }
        }
        // The hook is copied under the lock but called after releasing it, so a hook may call site
        // accessors that take the same mutex.
        Hook hook;
        int nth = 0;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            const auto route = std::make_pair(request.method, request.path);
            // Counts every request to the route, including ones the default reply answers.
            nth = ++route_counts[route];
            if (auto it = hooks.find(route); it != hooks.end()) {
                hook = it->second;
            }
        }
        std::optional<Reply> reply;
        if (hook) {
            reply = hook(request, nth);
        }
        if (!reply) {
            std::lock_guard lock(mutex);
            reply = default_reply(request);
        }
        res.status = reply->status;
        for (const auto& [name, value] : reply->headers) {
            res.set_header(name, value);
        }
        if (reply->chunked) {
            // The provider runs after handle returns, so the body is kept alive by a shared_ptr
            // and sent 16 KiB at a time.
            auto body = std::make_shared<std::string>(std::move(reply->body));
            res.set_chunked_content_provider(reply->content_type, [body](std::size_t offset,
                                                                         httplib::DataSink& sink) {
                constexpr std::size_t kChunk = 16 * 1024;
                if (offset >= body->size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body->data() + offset, std::min(kChunk, body->size() - offset));
            });
        } else if (!reply->body.empty() || !reply->content_type.empty()) {
            res.set_content(reply->body, reply->content_type);
        }
    }
};

FakeSite::FakeSite() : state_(std::make_unique<State>()) {
    State& s = *state_;
    auto handler = [&s](const httplib::Request& req, httplib::Response& res) {
        s.handle(req, res);
    };
    s.server.Get(".*", handler);
    s.server.Post(".*", handler);
    s.server.Put(".*", handler);
    s.server.Delete(".*", handler);
    // Binding and listening are split so the port is known before the server thread starts.
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) {
        std::abort();
    }
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    // Waits until the server is listening, so a test can send requests as soon as construction
    // returns.
    while (!s.server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// stop makes listen_after_bind return, so the join can finish.
FakeSite::~FakeSite() {
    state_->server.stop();
    state_->thread.join();
}

std::string FakeSite::base() const {
    return state_->base();
}
std::uint16_t FakeSite::port() const {
    return static_cast<std::uint16_t>(state_->port);
}

std::string FakeSite::token() const {
    std::lock_guard lock(state_->mutex);
    return state_->token;
}

std::string FakeSite::battletag() const {
    std::lock_guard lock(state_->mutex);
    return state_->battletag;
}

void FakeSite::set_account(std::string token, std::string battletag) {
    std::lock_guard lock(state_->mutex);
    state_->token = std::move(token);
    state_->battletag = std::move(battletag);
}

void FakeSite::set_sync_state(const std::string& path, nlohmann::json state) {
    std::lock_guard lock(state_->mutex);
    state_->sync_states[path] = std::move(state);
}

void FakeSite::set_pending_answers(int count) {
    std::lock_guard lock(state_->mutex);
    state_->pending_answers = count;
}

void FakeSite::override_route(const std::string& method, const std::string& path, Hook hook) {
    std::lock_guard lock(state_->mutex);
    state_->hooks[{method, path}] = std::move(hook);
}

std::vector<Recorded> FakeSite::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<Recorded> FakeSite::requests_to(std::string_view path) const {
    std::vector<Recorded> matching;
    // requests() returns a copy made under the lock, so its entries can be moved out.
    for (Recorded& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

std::vector<nlohmann::json> FakeSite::uploads(std::string_view upload_path) const {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json> payloads;
    for (const auto& [path, payload] : state_->uploads) {
        if (path == upload_path) {
            payloads.push_back(payload);
        }
    }
    return payloads;
}

}  // namespace fake
