// The sign-in listener over real TCP on 127.0.0.1, with the test as the browser.
#include <future>

#include <gtest/gtest.h>

#include "browser.h"
#include "uploader-core/loopback.h"

namespace core {
namespace {

using namespace std::chrono_literals;
using test::Browser;
using test::get;

// The state every wait in this file expects.
constexpr std::string_view kState = "state-token";
constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Binds a fresh listener; a failure is reported with the system's message.
Loopback bound() {
    auto loopback = Loopback::bind();
    EXPECT_TRUE(loopback) << loopback.error().message();
    return std::move(*loopback);
}

// Cancellation is polled every 20 ms and the whole wait may last 20 s, so a hang fails rather than
// blocking.
WaitLimits fast(std::chrono::milliseconds head_limit = 2000ms) {
    return {.head_limit = head_limit, .overall = 20s, .cancel_check = 20ms};
}

// Runs `wait` on its own thread; the listener is captured by reference, so it must outlive the
// future's result.
std::future<std::expected<CallbackReply, WaitStop>> wait_in_background(
    Loopback& loopback, const WaitLimits& limits, const std::atomic<bool>* cancelled = nullptr) {
    return std::async(std::launch::async, [&loopback, limits, cancelled] {
        return loopback.wait(kState, cancelled, limits);
    });
}

// Every bind takes its own non-zero port, and once the listener is dropped a new connection to
// that port is refused.
TEST(Loopback, BindsAPortOn127001AndReleasesItWhenDropped) {
    std::uint16_t port;
    {
        Loopback loopback = bound();
        port = loopback.port();
        EXPECT_NE(port, 0);
        EXPECT_NE(bound().port(), port);
        EXPECT_TRUE(Browser(port).connected());
    }
    EXPECT_FALSE(Browser(port).connected());
}

TEST(Loopback, DefaultLimitsAreTheRealOnes) {
    WaitLimits limits;
    EXPECT_EQ(limits.head_limit, 5s);
    EXPECT_EQ(limits.overall, 300s);
    EXPECT_EQ(limits.cancel_check, 250ms);
}

// The connection is made and its request sent before `wait` starts, so it waits queued in the
// listener's backlog; the code arrives form-decoded, and an error key gives Denied.
TEST(Loopback, HandsOutTheCallbackAndRedirectsTheBrowser) {
    struct Case {
        std::string target;
        Callback expected;
        std::string location;
    } cases[] = {
        {"/callback?state=state-token&code=a%2Bb+c",
         {Callback::Kind::Code, "a+b c"},
         "https://orvane.example/link/done?status=signed-in"},
        {"/callback?error=access_denied&state=state-token",
         {Callback::Kind::Denied, ""},
         "https://orvane.example/link/done?status=denied"},
    };
    for (const auto& c : cases) {
        Loopback loopback = bound();
        Browser browser(loopback.port());  // connects before anybody waits
        browser.send(get(c.target));
        auto result = loopback.wait(kState, nullptr, fast());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->callback, c.expected);
        std::move(result->reply).redirect(c.location);
        EXPECT_EQ(browser.answer(), "HTTP/1.1 302 Found\r\nLocation: " + c.location +
                                        "\r\nContent-Length: 0\r\nCache-Control: no-store\r\n"
                                        "Connection: close\r\n\r\n");
    }
}

// The reply is dropped without a redirect, so the browser sees the connection close with nothing
// written.
TEST(Loopback, DroppingTheReplyClosesTheConnectionUnanswered) {
    Loopback loopback = bound();
    Browser browser(loopback.port());
    browser.send(get("/callback?state=state-token&code=x"));
    { auto result = loopback.wait(kState, nullptr, fast()); }
    EXPECT_EQ(browser.answer(), "");
}

// Each request is answered or dropped as it deserves, and the wait goes on to the callback.
TEST(Loopback, AnswersEveryOtherRequestAndWaitsOn) {
    // Builds a head of exactly `size` bytes: the fixed start is 20 bytes and the end 4, so 8192
    // bytes takes 8168 'a's.
    auto head_of = [](std::size_t size) {
        const std::string start = "GET /x HTTP/1.1\r\nX: ", end = "\r\n\r\n";
        return start + std::string(size - start.size() - end.size(), 'a') + end;
    };
    const std::string head_of_8192 = head_of(8192), head_of_8193 = head_of(8193);

    // Well-formed GETs that are not the callback get a 404, including a request line ended by LF
    // alone and a head of exactly 8192 bytes; a head one byte longer, without its end, of another
    // method, without a method or not UTF-8 is closed unanswered, as is one whose sender ends
    // before a CRLF blank line.
    struct Case {
        std::string name;
        std::string bytes;
        bool close_sending;  // the browser ends its side after sending
        std::string_view answer;
    } cases[] = {
        {"site icon", get("/favicon.ico"), false, kNotFound},
        {"empty code", get("/callback?state=state-token&code="), false, kNotFound},
        {"wrong state", get("/callback?state=other&code=x"), false, kNotFound},
        {"no state", get("/callback?code=x"), false, kNotFound},
        {"code and error", get("/callback?state=state-token&code=x&error=y"), false, kNotFound},
        {"empty target", "GET  HTTP/1.1\r\n\r\n", false, kNotFound},
        {"line ended by LF alone", "GET /x HTTP/1.1\nHost: a\r\n\r\n", false, kNotFound},
        {"head of 8192 bytes", head_of_8192, false, kNotFound},
        {"head of 8193 bytes", head_of_8193, false, ""},
        {"head without its end", std::string(20000, 'G'), false, ""},
        {"other method", "POST /callback?state=state-token&code=x HTTP/1.1\r\n\r\n", false, ""},
        {"no method", "/callback?state=state-token&code=x\r\n\r\n", false, ""},
        {"not UTF-8", "GET /callback?state=state-token&code=\xff HTTP/1.1\r\n\r\n", false, ""},
        {"end before the blank line", "GET /callback?state=state-token&code=x HTTP/1.1\r\n", true,
         ""},
        {"LF LF is no blank line", "GET /callback?state=state-token&code=x HTTP/1.1\n\n", true, ""},
        {"nothing at all", "", true, ""},
    };
    Loopback loopback = bound();
    std::vector<Browser> browsers;
    // All connections are opened before the right one, so the wait must get through each of them
    // before reaching the callback.
    for (const auto& c : cases) {
        browsers.emplace_back(loopback.port()).send(c.bytes);
        if (c.close_sending)
            browsers.back().finish_sending();
    }
    Browser right(loopback.port());
    right.send(get("/callback?state=state-token&code=right"));

    auto result = loopback.wait(kState, nullptr, fast());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->callback, (Callback{Callback::Kind::Code, "right"}));
    // By the time the wait has returned, each earlier connection has been answered or closed.
    for (std::size_t i = 0; i < browsers.size(); ++i) {
        EXPECT_EQ(browsers[i].answer(), cases[i].answer) << cases[i].name;
    }
}

// Waiting starts first; the head then comes 7 bytes at a time, 5 ms apart.
TEST(Loopback, ReadsAHeadThatArrivesInPieces) {
    Loopback loopback = bound();
    auto waiting = wait_in_background(loopback, fast());
    Browser browser(loopback.port());
    browser.send_in_pieces(get("/callback?state=state-token&code=slow"), 7, 5ms);
    auto result = waiting.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->callback.code, "slow");
    std::move(result->reply).redirect("/done");
    EXPECT_TRUE(browser.answer().starts_with("HTTP/1.1 302 Found\r\nLocation: /done\r\n"));
}

// Each of the two connections ahead of the right one gets 300 ms; slow's pieces come 100 ms apart,
// so the limit covers the whole head, not each gap, and the at-least-600 ms bound holds only
// because the two are read one after the other.
TEST(Loopback, ClosesAConnectionThatTakesLongerThanTheHeadLimit) {
    Loopback loopback = bound();
    Browser silent(loopback.port());
    Browser slow(loopback.port());
    Browser right(loopback.port());
    right.send(get("/callback?state=state-token&code=behind"));

    const auto start = std::chrono::steady_clock::now();
    auto waiting = wait_in_background(loopback, fast(300ms));
    slow.send_in_pieces(get("/favicon.ico"), 4, 100ms);  // takes about 1.4 s in all
    auto result = waiting.get();
    const auto waited = std::chrono::steady_clock::now() - start;

    ASSERT_TRUE(result);
    EXPECT_EQ(result->callback.code, "behind");
    EXPECT_EQ(silent.answer(), "");
    EXPECT_EQ(slow.answer(), "");
    // Both were given their full head limit, not cut short.
    EXPECT_GE(waited, 600ms);  // both were given their full head limit
}

// The overall limit of 200 ms ends the wait long before the 5 s head limit could.
TEST(Loopback, EndsWhenTheTimeIsUp) {
    Loopback loopback = bound();
    Browser silent(loopback.port());
    auto result = loopback.wait(kState, nullptr, {.head_limit = 5s, .overall = 200ms});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, WaitStop::Kind::TimedOut);
    EXPECT_EQ(silent.answer(), "");  // the connection in hand is closed unanswered
}

// With the flag already set, the wait stops as Cancelled even though a valid callback is queued;
// the second half sets it mid-wait, and the 20 ms poll ends the wait well within 2 s.
TEST(Loopback, EndsOnCancel) {
    std::atomic<bool> cancelled = true;
    {
        Loopback loopback = bound();
        Browser right(loopback.port());
        right.send(get("/callback?state=state-token&code=x"));
        auto result = loopback.wait(kState, &cancelled, fast());
        ASSERT_FALSE(result);  // a cancel that came first wins over a waiting callback
        EXPECT_EQ(result.error().kind, WaitStop::Kind::Cancelled);
    }
    cancelled = false;
    Loopback loopback = bound();
    Browser silent(loopback.port());
    auto waiting = wait_in_background(loopback, fast(), &cancelled);
    std::this_thread::sleep_for(100ms);
    cancelled = true;
    ASSERT_EQ(waiting.wait_for(2s), std::future_status::ready);
    auto result = waiting.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, WaitStop::Kind::Cancelled);
    EXPECT_EQ(silent.answer(), "");
}

// The first wait times out after 50 ms with no connection at all; the same listener then serves a
// callback sent afterwards.
TEST(Loopback, CanWaitAgainAfterAStop) {
    Loopback loopback = bound();
    auto first = loopback.wait(kState, nullptr, {.overall = 50ms});
    ASSERT_FALSE(first);
    Browser right(loopback.port());
    right.send(get("/callback?state=state-token&code=later"));
    auto second = loopback.wait(kState, nullptr, fast());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->callback.code, "later");
}

}  // namespace
}  // namespace core
