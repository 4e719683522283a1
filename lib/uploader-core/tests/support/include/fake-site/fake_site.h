#pragma once
// A small stand-in for the site: a real HTTP server on 127.0.0.1 at a port the system
// chooses, for tests. It answers the token exchange, the account request, the three sync
// states, the three uploads (gzip bodies, decompressed and parsed) and the status
// addresses, and records every request it gets.
//
// Default behaviour: the token exchange answers `token()` and `battletag()`; requests that
// need the token answer 401 unless they carry "Bearer <token()>"; an upload answers
// "pending" for its first `pending_answers` answers (the upload's own answer included), then
// "processed"; each status answer gives a new status address (".../status/<n+1>").
// `override_route` replaces the answer of one route for chosen requests.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake {

struct Reply {
    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool chunked = false;  // sent without a length, in chunks

    static Reply json(int status, const nlohmann::json& body) {
        return Reply{status, body.dump(), "application/json", {}};
    }
};

struct Recorded {
    std::string method;
    std::string path;
    std::string query;  // without "?"
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // after gzip decoding

    // Values of a header (names compare without case), in the order they came.
    std::vector<std::string> header_values(std::string_view name) const;
    std::optional<std::string> header(std::string_view name) const;
};

class FakeSite {
  public:
    FakeSite();
    ~FakeSite();
    FakeSite(const FakeSite&) = delete;
    FakeSite& operator=(const FakeSite&) = delete;

    // "http://127.0.0.1:<port>"
    std::string base() const;
    std::uint16_t port() const;

    std::string token() const;
    std::string battletag() const;
    void set_account(std::string token, std::string battletag);
    // The answer to a source's sync state (`path` below "/api", e.g. "/guild/sync-state").
    void set_sync_state(const std::string& path, nlohmann::json state);
    void set_pending_answers(int count);

    // Called for every request to `method` `path` (the path without the query) with the
    // request and its number among the requests to that route (from 1); an answer given
    // replaces the default one.
    using Hook = std::function<std::optional<Reply>(const Recorded&, int nth)>;
    void override_route(const std::string& method, const std::string& path, Hook hook);

    std::vector<Recorded> requests() const;
    std::vector<Recorded> requests_to(std::string_view path) const;
    // The parsed payloads posted to one upload path (below "/api"), in order.
    std::vector<nlohmann::json> uploads(std::string_view upload_path) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace fake
