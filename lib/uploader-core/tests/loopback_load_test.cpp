// Many misbehaving connections while a sign-in waits: each gets the answer it deserves,
// the wait still ends with the code, and no descriptor is left behind.
#include <dirent.h>

#include <gtest/gtest.h>

#include "browser.h"
#include "uploader-core/loopback.h"

namespace core {
namespace {

using namespace std::chrono_literals;
using test::Browser;
using test::get;

// The exact 404 the listener sends for a well-formed GET that is not the callback.
constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Counts the entries of this process's descriptor folder; the listing's own entries add a
// constant, so only a before-and-after comparison means anything.
std::size_t open_descriptors() {
    std::size_t count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir) != nullptr)
            ++count;
        ::closedir(dir);
    }
    return count;
}

// An empty answer means the connection is closed with nothing written.
struct Misbehaviour {
    const char* name;
    std::function<void(Browser&)> act;
    std::string_view answer;
};

// 210 connections cycle through seven kinds, 30 each: heads that are oversized, of another method
// or never sent are closed silently, well-formed GETs that are not the callback get a 404, and the
// right callback arriving after all of them still ends the wait.
TEST(LoopbackUnderLoad, ServesTheCallbackBehind200MisbehavingConnections) {
    const std::string oversized = "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
    const Misbehaviour kinds[] = {
        {"oversized head", [&](Browser& b) { b.send(oversized); }, ""},
        {"head in pieces",
         [](Browser& b) { b.send_in_pieces(get("/callback?state=old&code=x"), 9, 0ms); },
         kNotFound},
        {"other method",
         [](Browser& b) { b.send("DELETE /callback?state=s&code=x HTTP/1.1\r\n\r\n"); }, ""},
        {"wrong state", [](Browser& b) { b.send(get("/callback?state=nope&code=x")); }, kNotFound},
        {"missing state", [](Browser& b) { b.send(get("/callback?code=x")); }, kNotFound},
        {"sends nothing", [](Browser&) {}, ""},
        {"closes at once", [](Browser& b) { b.close(); }, ""},
    };
    constexpr std::size_t kConnections = 210;

    // The test's own browser sockets share one context: open it before counting.
    Browser(1).close();
    // Counted after the shared context is open, so it does not look like a leak.
    const std::size_t descriptors_before = open_descriptors();
    {
        auto loopback = Loopback::bind();
        ASSERT_TRUE(loopback);
        std::vector<Browser> browsers;
        browsers.reserve(kConnections);
        for (std::size_t i = 0; i < kConnections; ++i) {
            browsers.emplace_back(loopback->port());
            ASSERT_TRUE(browsers.back().connected()) << i;
            // Connection i behaves as kind i % 7.
            kinds[i % std::size(kinds)].act(browsers.back());
        }
        Browser right(loopback->port());
        right.send(get("/callback?state=s&code=the-code"));

        // Silent connections cost one head limit each; keep it short.
        auto result = loopback->wait("s", nullptr, {.head_limit = 200ms, .overall = 60s});
        // A failed wait ends the test here without reading answers.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->callback, (Callback{Callback::Kind::Code, "the-code"}));
        // Redirecting consumes the reply, which is why it is moved from.
        std::move(result->reply).redirect("http://127.0.0.1:1/link/done?result=signed-in");
        EXPECT_TRUE(right.answer().starts_with("HTTP/1.1 302 Found\r\n"));

        for (std::size_t i = 0; i < kConnections; ++i) {
            const Misbehaviour& kind = kinds[i % std::size(kinds)];
            // A socket the test already closed has no answer to read.
            if (std::string_view(kind.name) == "closes at once")
                continue;
            EXPECT_EQ(browsers[i].answer(), kind.answer) << kind.name << " #" << i;
        }
    }
    // The listener and every browser are gone by now, so any extra descriptor was left open by the
    // listener.
    EXPECT_EQ(open_descriptors(), descriptors_before);
}

}  // namespace
}  // namespace core
