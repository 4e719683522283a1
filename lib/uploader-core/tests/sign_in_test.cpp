// The road of a sign-in through the core, against the fake site: the authorization address
// carries the listener's port, the challenge and the state; the browser comes back with a
// code; the code and verifier buy a token; the browser is sent on to the done page.
#include <future>

#include <gtest/gtest.h>
#include <boost/url/parse.hpp>

#include "browser.h"
#include "fake-site/fake_site.h"
#include "uploader-core/api.h"
#include "uploader-core/loopback.h"
#include "uploader-core/pkce.h"

namespace core {
namespace {

using test::Browser;
using test::get;

std::map<std::string, std::string> query_of(const std::string& address) {
    std::map<std::string, std::string> out;
    auto url = boost::urls::parse_absolute_uri(address);
    if (!url)
        return out;
    for (auto param : url->params())
        out.emplace(param.key, param.value);
    return out;
}

TEST(SignIn, TheBrowserBringsACodeThatBuysAToken) {
    fake::FakeSite site;
    site.set_account("token-123", "Ayla#1234");
    auto loopback = Loopback::bind();
    ASSERT_TRUE(loopback);
    const Pkce pkce = Pkce::generate();
    const std::string state = random_token(32);
    const Client client(site.base(), std::nullopt);
    auto address = client.authorize_url(loopback->port(), pkce.challenge, state, "mac");
    ASSERT_TRUE(address);

    // The site's page, after the user approved, sends the browser back with the state.
    auto query = query_of(*address);
    ASSERT_EQ(query["port"], std::to_string(loopback->port()));
    EXPECT_EQ(query["challenge"], pkce.challenge);
    Browser browser(static_cast<std::uint16_t>(std::stoi(query["port"])));
    browser.send(get("/favicon.ico"));
    Browser callback(loopback->port());
    callback.send(get("/callback?code=auth-code&state=" + query["state"]));

    auto returned = loopback->wait(state);
    ASSERT_TRUE(returned);
    ASSERT_EQ(returned->callback.kind, Callback::Kind::Code);

    auto signed_in = client.exchange_code(returned->callback.code, pkce.verifier);
    ASSERT_TRUE(signed_in) << signed_in.error().display();
    EXPECT_EQ(signed_in->access_token, "token-123");
    EXPECT_EQ(signed_in->battletag, "Ayla#1234");
    auto exchanges = site.requests_to("/api/uploader/token");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(exchanges[0].body),
              (nlohmann::json{{"code", "auth-code"}, {"verifier", pkce.verifier}}));
    EXPECT_EQ(Pkce::from_verifier(pkce.verifier).challenge, query["challenge"]);

    std::move(returned->reply).redirect(client.done_url("signed-in"));
    EXPECT_EQ(callback.answer(), "HTTP/1.1 302 Found\r\nLocation: " + site.base() +
                                     "/link/done?result=signed-in\r\nContent-Length: 0\r\n"
                                     "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(browser.answer(),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace core
