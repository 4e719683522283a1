/*
 * Tests the pure helpers behind the sign-in listener: `parse_callback` for the request target,
 * `request_target` for the raw request head, the fixed reply bytes and the error message, all
 * without a socket.
 */
#include <gtest/gtest.h>

#include "uploader-core/loopback.h"

namespace core {
namespace {

using Kind = Callback::Kind;

// With expected state "S1": a code counts only if it is non-empty and no error key is present; any
// error key gives Denied with an empty code; state must match exactly, case included; keys and
// values are form-decoded, a stray '%' stays literal, bad UTF-8 becomes the replacement character,
// the fragment is dropped, and the path must resolve to exactly "/callback".
TEST(ParseCallback, RecognizesOnlyTheCallbackWithTheExpectedState) {
    struct Case {
        const char* target;
        Callback expected;
    } cases[] = {
        {"/callback?state=S1&code=abc", {Kind::Code, "abc"}},
        {"/callback?code=abc&state=S1", {Kind::Code, "abc"}},
        {"/callback?state=S1&code=", {}},
        {"/callback?state=S1&code", {}},
        {"/callback?state=S1&error=access_denied", {Kind::Denied, ""}},
        {"/callback?state=S1&error=", {Kind::Denied, ""}},
        {"/callback?state=S1&code=abc&error=x", {}},
        {"/callback?state=S1", {}},
        {"/callback?state=WRONG&code=abc", {}},
        {"/callback?state=s1&code=abc", {}},
        {"/callback?state=S1x&code=abc", {}},
        {"/callback?code=abc", {}},
        {"/callback?error=access_denied", {}},
        {"/callback", {}},
        // of repeated keys the first counts
        {"/callback?state=S1&state=S2&code=a", {Kind::Code, "a"}},
        {"/callback?state=S2&state=S1&code=a", {}},
        {"/callback?state=S1&code=a&code=b", {Kind::Code, "a"}},
        {"/callback?state=S1&code=a&code=&error=x", {}},
        // form decoding of keys and values
        {"/callback?state=S1&code=a%2Bb+c%20d", {Kind::Code, "a+b c d"}},
        {"/callback?st%61te=S1&code=a", {Kind::Code, "a"}},
        {"/callback?state=S1&code=caf%C3%A9", {Kind::Code, "caf\xC3\xA9"}},
        {"/callback?state=S1&code=%FF", {Kind::Code, "\xEF\xBF\xBD"}},
        {"/callback?state=S1&&code=a", {Kind::Code, "a"}},
        // what a browser sends raw in a query
        {"/callback?state=S1&code=x|y{z}", {Kind::Code, "x|y{z}"}},
        {"/callback?state=S1&code=50%", {Kind::Code, "50%"}},
        {"/callback?state=S1&code=a#b", {Kind::Code, "a"}},
        // other paths
        {"/favicon.ico", {}},
        {"/callback/?state=S1&code=a", {}},
        {"/Callback?state=S1&code=a", {}},
        {"/callbacks?state=S1&code=a", {}},
        {"/callback#state=S1&code=a", {}},
        {"/callback?#state=S1&code=a", {}},
        {"/callback?", {}},
        {"//../callback?#", {}},
        {"/x/../callback?state=S1&code=a", {Kind::Code, "a"}},
        {"", {}},
        {"*", {}},
        {"http://evil.example/callback?state=S1&code=a", {}},
    };
    for (const auto& c : cases) {
        // The state passed here is the one every case is checked against.
        Callback got = parse_callback(c.target, "S1");
        EXPECT_EQ(got.kind, c.expected.kind) << c.target;
        EXPECT_EQ(got.code, c.expected.code) << c.target;
    }
}

// Only a head starting with exactly "GET " yields a target, ending at the next space or line end;
// a second space gives an empty target rather than none, and bytes that are not valid UTF-8
// anywhere in the head, headers included, give none.
TEST(RequestTarget, TakesTheTargetOfAGetRequestLine) {
    struct Case {
        std::string head;
        std::optional<std::string> target;
    } cases[] = {
        {"GET /x?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/x?a=1"},
        {"GET /x HTTP/1.1\nHost: 127.0.0.1\r\n\r\n", "/x"},
        {"GET /x\r\n\r\n", "/x"},
        {"GET /caf\xC3\xA9 HTTP/1.1\r\n\r\n", "/caf\xC3\xA9"},
        {"GET  /x HTTP/1.1\r\n\r\n", ""},
        {"GET \r\n\r\n", ""},
        {"GET\r\n\r\n", std::nullopt},
        {"POST /callback HTTP/1.1\r\n\r\n", std::nullopt},
        {"get /callback HTTP/1.1\r\n\r\n", std::nullopt},
        {" GET /callback HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET\t/callback HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /\xFF HTTP/1.1\r\n\r\n", std::nullopt},
        {"GET /x HTTP/1.1\r\nX: \xC0\xAF\r\n\r\n", std::nullopt},
        {"GET /x HTTP/1.1\r\nX: \xED\xA0\x80\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_target(c.head), c.target) << c.head;
    }
}

// Both replies carry no body and ask the browser to close; the redirect also forbids caching.
TEST(Replies, AreExactlyTheseBytes) {
    EXPECT_EQ(not_found_reply(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(not_found_reply().size(), 64u);
    EXPECT_EQ(redirect_reply("https://orvane.example/link/done?status=signed-in"),
              "HTTP/1.1 302 Found\r\n"
              "Location: https://orvane.example/link/done?status=signed-in\r\n"
              "Content-Length: 0\r\n"
              "Cache-Control: no-store\r\n"
              "Connection: close\r\n"
              "\r\n");
}

// The system's error text follows a fixed prefix.
TEST(LoopbackError, NamesTheSystemError) {
    EXPECT_EQ(LoopbackError{"Address already in use"}.message(),
              "Couldn't listen for the browser: Address already in use");
}

}  // namespace
}  // namespace core
