#pragma once
// Signing in through the browser, and the account of the current site address.
//
// "sign_in_start" opens a listener on 127.0.0.1 and the site's authorization page in the
// browser; "sign_in_finish" waits for the browser to come back (at most the sign-in
// timeout), exchanges the code for a token with the site the sign-in started with, keeps
// the token in the keychain under that site's address and sends the browser on to the
// site's done page; "sign_in_cancel" makes a waiting finish give up. "get_account" asks
// the site whose the stored token is, and forgets a token the site refuses.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "desktop/commands.h"
#include "uploader-core/loopback.h"
#include "uploader-core/pkce.h"

namespace app {

class AppState;

// A sign-in that "sign_in_start" opened and "sign_in_finish" has not taken up yet.
struct PendingSignIn {
    core::Loopback listener;
    core::Pkce pkce;
    std::string state;
    std::string server_url;  // the site address the authorization page was opened for
};

// "signedIn", "battletag" (null when not known), "offline".
struct Account {
    bool signed_in = false;
    std::optional<std::string> battletag;
    bool offline = false;
};

nlohmann::ordered_json to_json(const Account& account);

Account get_account(AppState& state);

desktop::CommandResult get_account_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_start_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_finish_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_cancel_command(AppState& state, const nlohmann::json& args);

}  // namespace app
