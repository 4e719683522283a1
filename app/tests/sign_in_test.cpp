// Signing in end to end: the command opens the listener, the test plays the browser with
// real HTTP requests to it and follows the redirect to the fake site's done page, and the
// token lands in the session's real keychain. The account check against the same site.
#include <gtest/gtest.h>

#include <httplib.h>

#include <boost/url/parse.hpp>

#include <chrono>
#include <future>
#include <map>
#include <thread>

#include "app/sign_in.h"
#include "site_app.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// An address that doesn't parse as an absolute URI gives an empty map. With a repeated key,
// emplace keeps the first value.
std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> out;
    if (auto url = boost::urls::parse_absolute_uri(address)) {
        for (auto param : url->params()) {
            out.emplace(param.key, param.value);
        }
    }
    return out;
}

// What a browser shows after asking the listener for `target` and following redirects:
// the status and body of the last page, or -1 when the listener couldn't be reached.
struct Landed {
    // The default of -1 is what browse returns through `return {}` when no answer came back.
    int status = -1;
    std::string body;
};

// Redirects are followed, so a callback that redirects ends on the fake site's done page. The 2s
// connection timeout makes a closed listener fail quickly, and that case gives status -1.
Landed browse(std::uint16_t port, const std::string& target) {
    httplib::Client browser("127.0.0.1", port);
    browser.set_follow_location(true);
    browser.set_connection_timeout(2s);
    browser.set_read_timeout(10s);
    auto answer = browser.Get(target);
    if (!answer) {
        return {};
    }
    return {answer->status, answer->body};
}

class SignIn : public ::testing::Test {
  protected:
    explicit SignIn(Timings timings = quick_timings()) : s_(timings) {
        // The constructor signs out first so that no token is stored before the test. The done
        // page is overridden to echo its query, so a body such as "done result=signed-in" shows
        // what the redirect carried.
        s_.sign_out();
        s_.site.set_account("token-9", "Ayla#1234");
        s_.site.override_route("GET", "/link/done", [](const fake::Recorded& request, int) {
            return std::optional(fake::Reply{200, "done " + request.query, "text/plain", {}});
        });
    }

    AppState& state() { return s_.state(); }

    // Starts signing in; the authorization address's query.
    std::map<std::string, std::string> start() {
        // The start command answers with the authorization address as a JSON string. On failure
        // the empty map makes port_of throw from at().
        auto address = sign_in_start_command(state(), json::object());
        EXPECT_TRUE(address) << address.error();
        return address ? query_of(address->get<std::string>())
                       : std::map<std::string, std::string>{};
    }
    std::future<desktop::CommandResult> finish() {
        // The finish blocks until the browser's callback arrives, a cancel, or the time limit. It
        // runs on another thread while the test plays the browser on this one.
        return std::async(std::launch::async,
                          [this] { return sign_in_finish_command(state(), json::object()); });
    }
    static std::uint16_t port_of(std::map<std::string, std::string>& query) {
        // The port is read from the authorization address's "port" parameter, where the listener
        // can be reached.
        return static_cast<std::uint16_t>(std::stoi(query.at("port")));
    }
    // The token is looked up under the fake site's base address, which is the key the sign-in
    // stores it under.
    std::optional<std::string> stored() { return s_.app.keychain.token(s_.site.base()); }

    SiteApp s_;
};

TEST_F(SignIn, TheBrowsersCodeBuysATokenKeptInTheKeychain) {
    auto query = start();
    ASSERT_EQ(s_.app.desktop.opened.size(), 1u);
    EXPECT_TRUE(s_.app.desktop.opened[0].starts_with(s_.site.base() + "/link/authorize?"));
    EXPECT_EQ(query["os"], "mac");
    EXPECT_EQ(query["state"].size(), 43u);

    auto waiting = finish();
    // A callback with a state other than the one started gets a 404, and the finish keeps waiting.
    // That is why the next request, with the right state, still completes it.
    const Landed wrong_state = browse(port_of(query), "/callback?code=c0de&state=other");
    EXPECT_EQ(wrong_state.status, 404) << "the wait goes on";
    const Landed landed = browse(port_of(query), "/callback?code=c0de&state=" + query["state"]);
    EXPECT_EQ(landed.status, 200);
    EXPECT_EQ(landed.body, "done result=signed-in");

    auto name = waiting.get();
    ASSERT_TRUE(name) << name.error();
    EXPECT_EQ(*name, "Ayla#1234");
    EXPECT_EQ(stored(), "token-9");
    // Exactly one code exchange is expected. Its body carries the code and the verifier, and the
    // challenge derived from that verifier must match the one sent in the authorization address.
    const auto exchanges = s_.site.requests_to("/api/uploader/token");
    ASSERT_EQ(exchanges.size(), 1u);
    const auto sent = json::parse(exchanges[0].body);
    EXPECT_EQ(sent["code"], "c0de");
    EXPECT_EQ(core::Pkce::from_verifier(sent["verifier"]).challenge, query["challenge"]);

    // A completed finish leaves nothing pending, so another finish fails at once.
    EXPECT_EQ(sign_in_finish_command(state(), json::object()).error(), "Start signing in first.");
}

TEST_F(SignIn, ARefusalInTheBrowserOrOfTheExchange) {
    auto query = start();
    auto waiting = finish();
    // An error in the callback instead of a code redirects with result=denied, and the finish
    // reports the denial.
    EXPECT_EQ(browse(port_of(query), "/callback?error=access_denied&state=" + query["state"]).body,
              "done result=denied");
    EXPECT_EQ(waiting.get().error(), "Sign-in was denied in the browser.");

    // From here on the token exchange answers 400. The site's message is not what is shown; the
    // expected error carries the app's own wording.
    s_.site.override_route("POST", "/api/uploader/token", [](const fake::Recorded&, int) {
        return std::optional(fake::Reply::json(400, {{"message", "whatever"}}));
    });
    query = start();
    waiting = finish();
    EXPECT_EQ(browse(port_of(query), "/callback?code=c0de&state=" + query["state"]).body,
              "done result=failed");
    EXPECT_EQ(waiting.get().error(),
              "The site returned an error (400): The site didn't accept the sign-in. Try again.");
    // A failed exchange stores nothing.
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(SignIn, ANewStartReplacesTheOneWaiting) {
    auto first = start();
    auto second = start();
    // A second start closes the first listener, so a connection to its port fails and gives -1.
    // The new listener answers the first start's state with 404.
    EXPECT_EQ(browse(port_of(first), "/callback?code=c0de&state=" + first["state"]).status, -1)
        << "the first listener is closed";
    auto waiting = finish();
    EXPECT_EQ(browse(port_of(second), "/callback?code=c0de&state=" + first["state"]).status, 404);
    EXPECT_EQ(browse(port_of(second), "/callback?code=c0de&state=" + second["state"]).body,
              "done result=signed-in");
    EXPECT_EQ(waiting.get().value(), "Ayla#1234");
}

TEST_F(SignIn, CancelEndsTheWaitSoon) {
    auto query = start();
    auto waiting = finish();
    // The pause lets the finish start waiting before the cancel. The wait must then end within
    // 600ms.
    std::this_thread::sleep_for(100ms);
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_EQ(sign_in_cancel_command(state(), json::object()).value(), nullptr);
    EXPECT_EQ(waiting.get().error(), "Sign-in cancelled.");
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, 600ms);
    EXPECT_EQ(browse(port_of(query), "/").status, -1) << "the listener closed";

    // A cancel before the finish ends the next finish at once; a new start forgets it.
    start();
    // A cancel with no finish waiting makes the next finish fail at once and clears the pending
    // sign-in, so the finish after it reports that nothing was started. A fresh start is not
    // affected by that cancel.
    sign_in_cancel_command(state(), json::object());
    EXPECT_EQ(sign_in_finish_command(state(), json::object()).error(), "Sign-in cancelled.");
    EXPECT_EQ(sign_in_finish_command(state(), json::object()).error(), "Start signing in first.");
    query = start();
    waiting = finish();
    browse(port_of(query), "/callback?code=c0de&state=" + query["state"]);
    EXPECT_EQ(waiting.get().value(), "Ayla#1234");
}

TEST_F(SignIn, ABrowserThatCantBeOpenedLeavesTheSignInPending) {
    // The browser fails to open, so start returns an error, yet the sign-in stays pending. Its
    // port and state are read from pending_sign_in while its lock is held, and the block ends
    // before the finish begins.
    s_.app.desktop.open_error = "no browser here";
    auto address = sign_in_start_command(state(), json::object());
    EXPECT_EQ(address.error(), "Couldn't open the browser: no browser here");
    std::uint16_t port = 0;
    std::string token;
    {
        auto pending = state().pending_sign_in.lock();
        ASSERT_TRUE(pending->has_value());
        port = (*pending)->listener.port();
        token = (*pending)->state;
    }
    auto waiting = finish();
    browse(port, "/callback?code=c0de&state=" + token);
    EXPECT_EQ(waiting.get().value(), "Ayla#1234");
}

TEST_F(SignIn, ASignInFinishesWithTheSiteItStartedWith) {
    fake::FakeSite elsewhere;
    // Settings move to another site between start and finish. The exchange still goes to the site
    // the sign-in started with, and the token is stored only under that site's address.
    auto query = start();
    (void)state().update_settings(
        [&](core::Settings& settings) { settings.server_url = elsewhere.base(); });
    auto waiting = finish();
    EXPECT_EQ(browse(port_of(query), "/callback?code=c0de&state=" + query["state"]).body,
              "done result=signed-in");
    EXPECT_EQ(waiting.get().value(), "Ayla#1234");
    EXPECT_EQ(s_.site.requests_to("/api/uploader/token").size(), 1u);
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(stored(), "token-9");
    EXPECT_EQ(s_.app.keychain.token(elsewhere.base()), std::nullopt);
}

// A keychain that keeps nothing; the session's real one can't be made to refuse.
struct RefusingKeychain final : Keychain {
    // This failure is what every store and remove returns, while token always finds nothing.
    KeychainFailure failure;

    std::optional<std::string> token(std::string_view) override { return std::nullopt; }
    std::expected<void, KeychainFailure> store(std::string_view, std::string_view) override {
        return std::unexpected(failure);
    }
    std::expected<void, KeychainFailure> remove(std::string_view) override {
        return std::unexpected(failure);
    }
};

TEST_F(SignIn, AKeychainThatRefusesTheToken) {
    // Each case builds its own AppState with this keychain in the keychain slot and the recorded
    // desktop in every other. An Unreachable failure gets a fixed message, while Other appends its
    // own text.
    const struct {
        KeychainFailure failure;
        std::string message;
    } cases[] = {
        {{KeychainFailure::Kind::Unreachable, "no service"}, "Couldn't open the keychain."},
        {{KeychainFailure::Kind::Other, "The collection is locked."},
         "Couldn't save the sign-in to the keychain: The collection is locked."},
    };
    for (const auto& c : cases) {
        RefusingKeychain keychain;
        keychain.failure = c.failure;
        RecordedDesktop& desktop = s_.app.desktop;
        AppState refusing(s_.app.settings_path(), sources::all(), state().settings(),
                          Services{desktop, desktop, desktop, desktop, keychain, desktop},
                          quick_timings());
        auto address = sign_in_start_command(refusing, json::object());
        ASSERT_TRUE(address) << address.error();
        auto query = query_of(address->get<std::string>());
        // The lambda captures by reference. That holds because refusing and keychain outlive
        // waiting.get() in the same iteration.
        auto waiting = std::async(std::launch::async,
                                  [&] { return sign_in_finish_command(refusing, json::object()); });
        EXPECT_EQ(browse(port_of(query), "/callback?code=c0de&state=" + query["state"]).body,
                  "done result=failed");
        EXPECT_EQ(waiting.get().error(), c.message);
    }
}

class SignInTimeout : public SignIn {
  protected:
    // With a 300ms limit, a finish that no browser answers ends on its own.
    SignInTimeout() : SignIn(quick_timings(300ms)) {}
};

TEST_F(SignInTimeout, NoBrowserWithinTheTimeLimit) {
    auto query = start();
    const auto started = std::chrono::steady_clock::now();
    // The finish returns the timeout error no sooner than the limit, and the listener is closed
    // afterwards.
    EXPECT_EQ(sign_in_finish_command(state(), json::object()).error(),
              "Sign-in timed out. Try again.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(browse(port_of(query), "/").status, -1);
}

class Account : public ::testing::Test {
  protected:
    AppState& state() { return s_.state(); }
    // The result is dereferenced without a check, so a failing account command would end the test.
    std::string account() { return get_account_command(state(), json::object())->dump(); }

    SiteApp s_;
};

TEST_F(Account, EachOutcome) {
    // The default SiteApp starts signed in as Tester#1234.
    EXPECT_EQ(account(), R"({"signedIn":true,"battletag":"Tester#1234","offline":false})");

    // Unreachable: the token is kept and counts as signed in.
    const std::string closed = "http://127.0.0.1:1";
    (void)state().update_settings([&](core::Settings& settings) { settings.server_url = closed; });
    EXPECT_EQ(account(), R"({"signedIn":false,"battletag":null,"offline":false})")
        << "nothing stored for this address, so nothing is asked";
    ASSERT_TRUE(s_.app.keychain.store(closed, "token-x"));
    EXPECT_EQ(account(), R"({"signedIn":true,"battletag":null,"offline":true})");
    EXPECT_EQ(s_.app.keychain.token(closed), "token-x");
    (void)s_.app.keychain.remove(closed);

    // Refused: the token is forgotten, and the next check asks nothing.
    (void)state().update_settings(
        [&](core::Settings& settings) { settings.server_url = s_.site.base(); });
    // The site refuses this token. The check reports signed out and removes it, so the next check
    // finds no token and sends no request.
    ASSERT_TRUE(s_.app.keychain.store(s_.site.base(), "stale"));
    EXPECT_EQ(account(), R"({"signedIn":false,"battletag":null,"offline":false})");
    EXPECT_EQ(s_.app.keychain.token(s_.site.base()), std::nullopt);
    const auto asked = s_.site.requests().size();
    EXPECT_EQ(account(), R"({"signedIn":false,"battletag":null,"offline":false})");
    EXPECT_EQ(s_.site.requests().size(), asked);
}

TEST_F(Account, ARefusalForgetsTheTokenThatWasTried) {
    fake::FakeSite elsewhere;
    ASSERT_TRUE(s_.app.keychain.store(elsewhere.base(), "other-token"));
    // The route switches the settings to another site during the check and then refuses. Only the
    // token that was tried, stored under the first site's address, is removed.
    s_.site.override_route("GET", "/api/me", [&](const fake::Recorded&, int) {
        (void)state().update_settings(
            [&](core::Settings& settings) { settings.server_url = elsewhere.base(); });
        return std::optional(fake::Reply::json(401, {{"message", "Unauthenticated."}}));
    });
    EXPECT_EQ(account(), R"({"signedIn":false,"battletag":null,"offline":false})");
    EXPECT_EQ(s_.app.keychain.token(s_.site.base()), std::nullopt);
    EXPECT_EQ(s_.app.keychain.token(elsewhere.base()), "other-token");
    (void)s_.app.keychain.remove(elsewhere.base());
}

}  // namespace
}  // namespace app::test
