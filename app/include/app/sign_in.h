#pragma once
// Signing in through the browser, and the account of the current site address.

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
};

desktop::CommandResult get_account_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_start_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_finish_command(AppState& state, const nlohmann::json& args);
desktop::CommandResult sign_in_cancel_command(AppState& state, const nlohmann::json& args);

}  // namespace app
