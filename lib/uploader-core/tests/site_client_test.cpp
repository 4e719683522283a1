/*
 * Drives Client against a FakeSite to check what it sends and how it turns answers into results
 * and display text. Most tests replace a route with override_route, whose lambda captures a Reply
 * or a target by reference, so each case only reassigns that variable before calling the client
 * again. Coverage runs from address building and error wording, through the headers and bodies
 * each request carries and the signed-out short cut, to transport rules: plain HTTP only to this
 * computer, redirects, one overall deadline, an answer size cap, a nesting limit and NUL bytes in
 * answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake-site/fake_site.h"
#include "uploader-core/api.h"

namespace {

using core::ApiError;
using core::Client;
using fake::FakeSite;
using fake::Reply;

// Expected for 401 and 403, and also where a redirect leaves the origin and the token is left
// behind.
const std::string kSignedOut = "The uploader is signed out. Sign in again.";

// Any run of trailing slashes on the base collapses; url inserts /api before the path while
// my_data_url and done_url don't, done_url leaves its result unescaped, and an empty base gives a
// bare path.
TEST(ClientAddresses, AreBuiltFromTheSiteAddress) {
    for (const char* base :
         {"https://orvane.com", "https://orvane.com/", "https://orvane.com///"}) {
        Client client(base, std::nullopt);
        EXPECT_EQ(client.url("/me"), "https://orvane.com/api/me") << base;
        EXPECT_EQ(client.my_data_url(), "https://orvane.com/me") << base;
        EXPECT_EQ(client.done_url("signed-in"), "https://orvane.com/link/done?result=signed-in");
    }
    Client with_path("https://example.org/site/", std::nullopt);
    EXPECT_EQ(with_path.url("/guild/uploads"), "https://example.org/site/api/guild/uploads");
    EXPECT_EQ(with_path.my_data_url(), "https://example.org/site/me");
    EXPECT_EQ(with_path.done_url("a b"), "https://example.org/site/link/done?result=a b");
    EXPECT_EQ(Client("", std::nullopt).url("/me"), "/api/me");
}

// Query values are form-encoded: in the challenge -, _, . and * stay, ~ becomes %7E, / %2F, + %2B
// and a space +, and = in the state becomes %3D. os is added only when given. Scheme and host are
// lowercased and the default port 443 dropped, while another port and a path are kept. A base that
// isn't an absolute address fails with the network prefix.
TEST(ClientAddresses, AuthorizePageCarriesFormEncodedPairs) {
    Client client("https://orvane.com", std::nullopt);
    EXPECT_EQ(client.authorize_url(4321, "c-h_a.l*l~e/n+g e", "st=ate", std::nullopt).value(),
              "https://orvane.com/link/authorize?port=4321&challenge=c-h_a.l*l%7Ee%2Fn%2Bg+e"
              "&state=st%3Date");
    EXPECT_EQ(client.authorize_url(1, "c", "s", "mac").value(),
              "https://orvane.com/link/authorize?port=1&challenge=c&state=s&os=mac");
    EXPECT_EQ(Client("HTTPS://Orvane.COM:443", std::nullopt).authorize_url(1, "c", "s", {}).value(),
              "https://orvane.com/link/authorize?port=1&challenge=c&state=s");
    EXPECT_EQ(
        Client("http://127.0.0.1:8080/x", std::nullopt).authorize_url(2, "c", "s", {}).value(),
        "http://127.0.0.1:8080/x/link/authorize?port=2&challenge=c&state=s");
    for (const char* bad : {"", "orvane.com", "not a url at all"}) {
        auto url = Client(bad, std::nullopt).authorize_url(1, "c", "s", {});
        ASSERT_FALSE(url) << bad;
        EXPECT_TRUE(url.error().display().starts_with("Couldn't reach the site: ")) << bad;
    }
}

// For 400, 413 and 422 the display is the message, then each field on its own indented line in
// name order with its messages joined by "; ". In the seven-field case only the first five fields
// in name order, a to e, are listed, and an empty list leaves "e: ". A null message makes the
// whole body unreadable, giving empty text even with errors present. 401 and 403 give the
// signed-out text, 429 the busy text, and the other statuses the "(status): message" form, where
// errors are not listed and a non-JSON body gives an empty message.
TEST(ClientErrors, StatusToErrorToDisplayText) {
    FakeSite site;
    Reply reply;
    site.override_route("GET", "/api/me", [&](const fake::Recorded&, int) { return reply; });
    Client client(site.base(), site.token());
    const nlohmann::json seven = {{"g", {"7"}},      {"c", {"3"}}, {"a", {"1"}},
                                  {"f", {"6"}},      {"b", {"2"}}, {"e", nlohmann::json::array()},
                                  {"d", {"4", "4b"}}};
    const struct {
        Reply reply;
        std::string display;
    } cases[] = {
        {Reply::json(422, {{"message", "Invalid"}, {"errors", {{"b", {"x", "y"}}, {"a", {"z"}}}}}),
         "Invalid\n  a: z\n  b: x; y"},
        {Reply::json(422, {{"message", "Too many"}, {"errors", seven}}),
         "Too many\n  a: 1\n  b: 2\n  c: 3\n  d: 4; 4b\n  e: "},
        {Reply::json(400, {{"message", "Bad"}}), "Bad"},
        {Reply::json(413, nlohmann::json::object()), ""},
        {Reply::json(422, {{"message", nullptr}, {"errors", {{"a", {"z"}}}}}), ""},
        {Reply::json(401, {{"message", "x"}}), kSignedOut},
        {Reply::json(403, nlohmann::json::object()), kSignedOut},
        {Reply::json(429, {{"message", "slow down"}}), "The site is busy. Try again in a minute."},
        {Reply{500, "<html>oops</html>", "text/html", {}}, "The site returned an error (500): "},
        {Reply::json(404, {{"message", "Nope"}, {"errors", {{"a", {"z"}}}}}),
         "The site returned an error (404): Nope"},
        {Reply{302, "", "", {}}, "The site returned an error (302): "},
    };
    for (const auto& c : cases) {
        reply = c.reply;
        auto me = client.me();
        ASSERT_FALSE(me) << c.display;
        EXPECT_EQ(me.error().display(), c.display);
    }
    // A success status whose body isn't the expected record, is empty, isn't JSON or has a second
    // value after the first counts as a network error from decoding.
    for (const Reply& bad_success :
         {Reply::json(200, {{"battletag", nullptr}}), Reply{204, "", "", {}},
          Reply{200, "not json", "text/plain", {}},
          Reply{200, "{\"battletag\":\"a\"} {}", "", {}}}) {
        reply = bad_success;
        auto me = client.me();
        ASSERT_FALSE(me) << bad_success.body;
        EXPECT_TRUE(std::holds_alternative<ApiError::Network>(me.error().kind));
        EXPECT_TRUE(me.error().display().starts_with(
            "Couldn't reach the site: error decoding response body: "));
    }
}

// A 400 from the token exchange always becomes the fixed kSignInRefused status text, ignoring its
// message; a 422 still goes through the general formatting.
TEST(ClientErrors, TokenExchangeRefusalIsFixedButOtherRejectionsAreNot) {
    FakeSite site;
    Reply reply;
    site.override_route("POST", "/api/uploader/token",
                        [&](const fake::Recorded&, int) { return reply; });
    Client client(site.base(), std::nullopt);
    reply = Reply::json(400, {{"message", "invalid_grant"}});
    EXPECT_EQ(client.exchange_code("c", "v").error(),
              (ApiError{ApiError::Status{400, std::string(core::kSignInRefused)}}));
    reply = Reply::json(422, {{"message", "Missing"}, {"errors", {{"code", {"is required"}}}}});
    EXPECT_EQ(client.exchange_code("c", "v").error().display(), "Missing\n  code: is required");
}

// The trailing slash on the anonymous base still reaches /api/uploader/token. The exchange is the
// only one of the four requests without Authorization; the others carry exactly one Bearer header,
// and all carry one Accept and the User-Agent. The upload body is compared as JSON text with keys
// sorted, the default order of nlohmann::json objects, and ë left unescaped.
TEST(ClientRequests, SendExactlyTheDocumentedHeadersAndBodies) {
    FakeSite site;
    Client anonymous(site.base() + "/", std::nullopt);
    auto signed_in = anonymous.exchange_code("the code", "the verifier");
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    EXPECT_EQ(signed_in->access_token, site.token());
    EXPECT_EQ(signed_in->battletag, site.battletag());

    Client client(site.base(), site.token());
    ASSERT_TRUE(client.me());
    site.set_sync_state("/guild/sync-state", {{"characters", {{"G1", 3}}}});
    EXPECT_EQ(client.sync_state("/guild/sync-state").value(),
              (nlohmann::json{{"characters", {{"G1", 3}}}}));
    const nlohmann::json payload = {{"payloadVersion", 1}, {"name", "Zoë"}};
    ASSERT_TRUE(client.upload("/fishing/uploads", payload));
    EXPECT_EQ(site.uploads("/fishing/uploads"), std::vector<nlohmann::json>{payload});

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 4u);
    const auto& exchange = requests[0];
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.path, "/api/uploader/token");
    EXPECT_EQ(exchange.body, R"({"code":"the code","verifier":"the verifier"})");
    EXPECT_EQ(exchange.header("Content-Type"), "application/json");
    EXPECT_TRUE(exchange.header_values("Authorization").empty());
    EXPECT_EQ(requests[1].path, "/api/me");
    EXPECT_EQ(requests[2].path, "/api/guild/sync-state");
    const auto& upload = requests[3];
    EXPECT_EQ(upload.header("Content-Type"), "application/json");
    EXPECT_EQ(upload.header("Content-Encoding"), "gzip");
    EXPECT_EQ(upload.body, R"({"name":"Zoë","payloadVersion":1})");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header_values("Accept"), std::vector<std::string>{"application/json"})
            << i;
        EXPECT_EQ(requests[i].header("User-Agent"), "OrvaneUploader/0.1.0") << i;
        if (i > 0) {
            EXPECT_EQ(requests[i].header_values("Authorization"),
                      std::vector<std::string>{"Bearer " + site.token()})
                << i;
        }
    }
}

// Every call that needs a token returns SignedOut before any request, which the empty request log
// confirms.
TEST(ClientRequests, WithoutATokenNothingIsSent) {
    FakeSite site;
    Client client(site.base(), std::nullopt);
    const ApiError signed_out{ApiError::SignedOut{}};
    EXPECT_EQ(client.me().error(), signed_out);
    EXPECT_EQ(client.sync_state("/sync-state").error(), signed_out);
    EXPECT_EQ(client.upload("/uploads", nlohmann::json::object()).error(), signed_out);
    EXPECT_EQ(client.upload_status(site.base() + "/api/uploads/u1/status/1").error(), signed_out);
    EXPECT_TRUE(site.requests().empty());
}

TEST(ClientTransport, PlainHttpGoesOnlyToThisComputer) {
    FakeSite site;
    const std::string port = std::to_string(site.port());
    const struct {
        std::string base;
        bool refused;
    } cases[] = {
        {"http://example.com", true},        {"http://127.0.0.1.example.com:" + port, true},
        {"http://10.0.0.1:" + port, true},   {"http://[::2]:" + port, true},
        {"ftp://127.0.0.1:" + port, true},   {"http://127.0.0.1:" + port, false},
        {"http://LOCALHOST:" + port, false}, {"http://[::1]:" + port, false},
    };
    for (const auto& c : cases) {
        auto me = Client(c.base, site.token()).me();
        // A successful call leaves the text empty, which counts as not refused.
        const std::string text = me ? "" : me.error().display();
        EXPECT_EQ(text.find("plain HTTP is only allowed to this computer") != std::string::npos ||
                      text.find("isn't a") != std::string::npos,
                  c.refused)
            << c.base << ": " << text;
    }
    EXPECT_EQ(site.requests().size(), 2u) << "only the two addresses on this computer's IPv4";
}

// One redirecting route serves every step, its Location read from target. A same-origin move keeps
// the token, another origin gets the request without it, and an off-computer plain HTTP target is
// refused by the same rule as a base.
TEST(ClientTransport, RedirectsAreFollowedUnderTheSameRules) {
    FakeSite site;
    FakeSite elsewhere;
    std::string target;
    site.override_route("GET", "/api/me", [&](const fake::Recorded&, int) {
        return Reply{302, "", "", {{"Location", target}}};
    });
    Client client(site.base(), site.token());

    target = "/api/next";  // same origin: the token goes along
    site.override_route("GET", "/api/next", [](const fake::Recorded&, int) {
        return Reply::json(200, {{"battletag", "Moved#1"}});
    });
    EXPECT_EQ(client.me().value().battletag, "Moved#1");
    EXPECT_EQ(site.requests_to("/api/next").at(0).header("Authorization"),
              "Bearer " + site.token());

    target = elsewhere.base() + "/api/me";  // another origin: the token stays behind
    EXPECT_EQ(client.me().error().display(), kSignedOut);
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_TRUE(elsewhere.requests()[0].header_values("Authorization").empty());

    target = "http://example.com/api/me";
    auto refused = client.me();
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().display().find("plain HTTP is only allowed"), std::string::npos);

    target = "/api/me";  // a loop
    const auto before = site.requests_to("/api/me").size();
    auto looped = client.me();
    ASSERT_FALSE(looped);
    EXPECT_NE(looped.error().display().find("too many redirects"), std::string::npos);
    // Six requests reach /api/me in the loop: the original one and five followed redirects, after
    // which the next redirect is refused.
    EXPECT_EQ(site.requests_to("/api/me").size() - before, 6u);
}

// The route sleeps 600 ms and returns no Reply; with a 150 ms timeout the call ends first and
// reports a network error.
TEST(ClientTransport, TheWholeRequestHasOneDeadline) {
    FakeSite site;
    site.override_route("GET", "/api/me", [](const fake::Recorded&, int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return std::optional<Reply>();
    });
    core::HttpSettings quick;
    quick.timeout = std::chrono::milliseconds(150);
    auto me = Client(site.base(), site.token(), quick).me();
    ASSERT_FALSE(me);
    EXPECT_TRUE(std::holds_alternative<ApiError::Network>(me.error().kind));
}

// A 307 or 308 re-sends the body only within the origin: the moved exchange succeeds with the same
// body. Pointing to another FakeSite, or to the same port named localhost, counts as another
// origin, so the exchange fails with the quoted text, the upload with a network error, and nothing
// reaches the other site. Each code adds three token requests, one moved and two refused, hence
// six at the end.
TEST(ClientTransport, A307Or308CarriesTheBodyOnlyWithinTheOrigin) {
    FakeSite site;
    FakeSite elsewhere;
    int status = 0;
    std::string target;
    auto redirect = [&](const fake::Recorded&, int) {
        return Reply{status, "", "", {{"Location", target}}};
    };
    site.override_route("POST", "/api/uploader/token", redirect);
    site.override_route("POST", "/api/uploads", redirect);
    site.override_route("GET", "/api/me", redirect);
    site.override_route("POST", "/api/moved/token", [&](const fake::Recorded&, int) {
        return Reply::json(200, {{"access_token", "t"}, {"battletag", "Moved#1"}});
    });
    Client anonymous(site.base(), std::nullopt);
    Client client(site.base(), site.token());
    const std::string upload_body = R"({"data":"the user's"})";

    for (int code : {307, 308}) {
        status = code;
        target = "/api/moved/token";
        auto moved = anonymous.exchange_code("the code", "the verifier");
        ASSERT_TRUE(moved) << code << ": " << moved.error().display();
        EXPECT_EQ(moved->battletag, "Moved#1");
        EXPECT_EQ(site.requests_to("/api/moved/token").back().body,
                  R"({"code":"the code","verifier":"the verifier"})");

        for (std::string other :
             {elsewhere.base() + "/api/uploader/token",
              "http://localhost:" + std::to_string(site.port()) + "/api/uploader/token"}) {
            target = other;
            auto exchanged = anonymous.exchange_code("the code", "the verifier");
            ASSERT_FALSE(exchanged) << code << " " << other;
            EXPECT_EQ(exchanged.error().display(),
                      "Couldn't reach the site: error following redirect for url (" + site.base() +
                          "/api/uploader/token): the site asked to send the request's data on "
                          "to another address (" +
                          other + ")");
            auto uploaded = client.upload("/uploads", nlohmann::json::parse(upload_body));
            ASSERT_FALSE(uploaded) << code << " " << other;
            EXPECT_TRUE(std::holds_alternative<ApiError::Network>(uploaded.error().kind));
        }
        EXPECT_TRUE(elsewhere.requests_to("/api/uploader/token").empty()) << code;

        // A request without a body still follows it to another origin, without the token.
        target = elsewhere.base() + "/api/me";
        // The GET keeps its method across the move and goes without the token, so the other site's
        // answer gives the signed-out text.
        EXPECT_EQ(client.me().error().display(), kSignedOut);
        ASSERT_FALSE(elsewhere.requests().empty());
        EXPECT_TRUE(elsewhere.requests().back().header_values("Authorization").empty());
        EXPECT_EQ(elsewhere.requests().back().method, "GET");
    }
    EXPECT_EQ(site.requests_to("/api/uploader/token").size(), 6u);
}

// The body is a quote, 998 x and a quote, exactly 1000 bytes, and reads at the cap whether sent
// with a length or chunked; one more x makes 1001 and fails. A 500 with a 1 MiB body fails with
// the size text instead of a status error, so the size error wins over the status.
TEST(ClientTransport, AnswersLongerThanTheLimitFailTheRequest) {
    EXPECT_EQ(core::HttpSettings{}.max_answer_bytes, 32u * 1024 * 1024);
    FakeSite site;
    Reply reply;
    site.override_route("GET", "/api/stats/sync-state",
                        [&](const fake::Recorded&, int) { return reply; });
    core::HttpSettings small;
    small.max_answer_bytes = 1000;
    Client client(site.base(), site.token(), small);
    const std::string too_large = "Couldn't reach the site: error reading response for url (" +
                                  site.base() +
                                  "/api/stats/sync-state): the answer is larger than 1000 bytes";
    for (bool chunked : {false, true}) {
        reply = Reply{200, '"' + std::string(998, 'x') + '"', "application/json", {}, chunked};
        auto at_limit = client.sync_state("/stats/sync-state");
        ASSERT_TRUE(at_limit) << chunked << ": " << at_limit.error().display();
        EXPECT_EQ(at_limit->get<std::string>().size(), 998u);

        reply.body.insert(1, "x");
        auto over = client.sync_state("/stats/sync-state");
        ASSERT_FALSE(over) << chunked;
        EXPECT_EQ(over.error().display(), too_large) << chunked;

        reply = Reply{500, std::string(1 << 20, ' '), "application/json", {}, chunked};
        EXPECT_EQ(client.sync_state("/stats/sync-state").error().display(), too_large) << chunked;
    }
}

// Here the top value is the array itself, so levels counts brackets: 64 reads, while 65 and 50,000
// both fail with the nesting message inside the decoding error.
TEST(ClientErrors, AnswersNestedDeeperThanTheLimitAreUnreadable) {
    FakeSite site;
    std::size_t levels = 0;
    site.override_route("GET", "/api/stats/sync-state", [&](const fake::Recorded&, int) {
        return Reply{
            200, std::string(levels, '[') + std::string(levels, ']'), "application/json", {}};
    });
    Client client(site.base(), site.token());
    levels = 64;
    auto deepest = client.sync_state("/stats/sync-state");
    ASSERT_TRUE(deepest) << deepest.error().display();
    for (std::size_t too_deep : {65, 50'000}) {
        levels = too_deep;
        auto state = client.sync_state("/stats/sync-state");
        EXPECT_FALSE(state) << too_deep;
        if (!state) {
            EXPECT_EQ(state.error().display(),
                      "Couldn't reach the site: error decoding response body: nested deeper than "
                      "64 levels")
                << too_deep;
        }
    }
}

// The explicit length 25 keeps the NUL and the second object; {"characters":{}} is 17 bytes, so
// the NUL sits at offset 17, and the reader refuses rather than stopping there.
TEST(ClientErrors, AnAnswerWithANulAfterItsValueIsUnreadable) {
    FakeSite site;
    site.override_route("GET", "/api/stats/sync-state", [&](const fake::Recorded&, int) {
        return Reply{
            200, std::string("{\"characters\":{}}\0{\"x\":1}", 25), "application/json", {}};
    });
    Client client(site.base(), site.token());
    auto state = client.sync_state("/stats/sync-state");
    ASSERT_FALSE(state) << state->dump();
    EXPECT_EQ(state.error().display(),
              "Couldn't reach the site: error decoding response body: a NUL byte at offset 17 is "
              "not JSON");
}

}  // namespace
