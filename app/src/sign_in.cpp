/*
 * Signs the user in to the server through the browser, using a loopback redirect and PKCE, and
 * reports the account. sign_in_start binds a local listener, builds the authorize page for its
 * port, stores a PendingSignIn and opens the page. sign_in_finish takes that pending sign-in out
 * and waits for the browser's callback. It then exchanges the code for a token, saves the token in
 * the keychain under the server address and redirects the browser to the site's done page. Cancel
 * sets a flag that the wait watches, and get_account asks the server who the stored token belongs
 * to.
 */
#include "app/sign_in.h"

#include <utility>

#include "app/app_state.h"
#include "uploader-core/api.h"

namespace app {
namespace {

std::unexpected<std::string> failure(std::string message) {
    return std::unexpected(std::move(message));
}

// The result word of the site's done page for each way a sign-in with a code ends.
constexpr std::string_view kSignedInWord = "signed-in";
constexpr std::string_view kFailedWord = "failed";
constexpr std::string_view kDeniedWord = "denied";

// Exchanges the code and keeps the token; the name to show, or the failure message.
std::expected<std::string, std::string> finish_with_code(AppState& state,
                                                         const PendingSignIn& pending,
                                                         const core::Client& client,
                                                         const std::string& code) {
    // The verifier kept since the start must match the challenge that was sent with the authorize
    // page.
    auto signed_in = client.exchange_code(code, pending.pkce.verifier);
    if (!signed_in) {
        return failure(signed_in.error().display());
    }
    // Saved under the address the sign-in started with, not the address the setting holds now.
    auto stored = state.services.keychain.store(pending.server_url, signed_in->access_token);
    if (!stored) {
        // Unreachable gets its own short message; Missing and Other show the keychain's message.
        if (stored.error().kind == KeychainFailure::Kind::Unreachable) {
            return failure("Couldn't open the keychain.");
        }
        return failure("Couldn't save the sign-in to the keychain: " + stored.error().message);
    }
    return std::move(signed_in->battletag);
}

std::string stop_message(const core::WaitStop& stop) {
    switch (stop.kind) {
        case core::WaitStop::Kind::TimedOut:
            return "Sign-in timed out. Try again.";
        case core::WaitStop::Kind::Cancelled:
            return "Sign-in cancelled.";
        case core::WaitStop::Kind::Failed:
            break;
    }
    // Only failures carry a message of their own.
    return stop.error.message();
}

}  // namespace

nlohmann::ordered_json to_json(const Account& account) {
    nlohmann::ordered_json out;
    out["signedIn"] = account.signed_in;
    out["battletag"] = account.battletag ? nlohmann::ordered_json(*account.battletag) : nullptr;
    out["offline"] = account.offline;
    return out;
}

Account get_account(AppState& state) {
    Keychain& keychain = state.services.keychain;
    // The token asked about is the one of this address, whatever the setting is by the time
    // the site answers.
    const std::string address = state.settings().server_url;
    const core::Client client(address, keychain.token(address));
    auto me = client.me();
    if (me) {
        return Account{true, std::move(me->battletag), false};
    }
    // A signed-out answer means the stored token no longer works, so it is dropped; a failure to
    // remove it is ignored.
    if (me.error().is_signed_out()) {
        (void)keychain.remove(address);
        return Account{false, std::nullopt, false};
    }
    // Any other failure is reported as offline, counting as signed in only while a token is still
    // stored.
    const bool stored = keychain.token(state.settings().server_url).has_value();
    return Account{stored, std::nullopt, true};
}

desktop::CommandResult get_account_command(AppState& state, const nlohmann::json&) {
    return to_json(get_account(state));
}

desktop::CommandResult sign_in_start_command(AppState& state, const nlohmann::json&) {
    auto listener = core::Loopback::bind();
    if (!listener) {
        return failure(listener.error().message());
    }
    core::Pkce pkce = core::Pkce::generate();
    // A random state value of the size passed to random_token, handed to the listener's wait at
    // finish along with the callback.
    std::string token = core::random_token(32);
    std::string address = state.settings().server_url;
    const core::Client client(address, std::nullopt);
    auto page = client.authorize_url(listener->port(), pkce.challenge, token, "mac");
    if (!page) {
        return failure(page.error().display());
    }
    // Cleared before the new sign-in is stored, so a cancel from an earlier attempt doesn't stop
    // this one.
    state.sign_in_cancelled = false;
    std::optional<PendingSignIn> replaced =
        PendingSignIn{std::move(*listener), std::move(pkce), std::move(token), std::move(address)};
    // Swapped under the lock; any earlier pending sign-in comes out into replaced and is destroyed
    // after the lock is released.
    std::swap(*state.pending_sign_in.lock(), replaced);
    replaced.reset();  // the sign-in it replaces stops listening
    // If the browser can't be opened, the pending sign-in stays stored and can still be finished.
    if (auto opened = state.services.opener.open_url(*page); !opened) {
        return failure("Couldn't open the browser: " + opened.error());
    }
    return nlohmann::ordered_json(*page);
}

desktop::CommandResult sign_in_finish_command(AppState& state, const nlohmann::json&) {
    std::optional<PendingSignIn> pending;
    // Taking it out means each pending sign-in is finished at most once; a second finish gets the
    // "start first" message.
    std::swap(*state.pending_sign_in.lock(), pending);
    if (!pending) {
        return failure("Start signing in first.");
    }
    const core::Client client(pending->server_url, std::nullopt);
    core::WaitLimits limits;
    limits.overall = state.timings.sign_in_timeout;
    // Waits up to sign_in_timeout, or until cancel sets the flag.
    auto returned = pending->listener.wait(pending->state, &state.sign_in_cancelled, limits);
    if (!returned) {
        return failure(stop_message(returned.error()));
    }
    core::Reply reply = std::move(returned->reply);
    if (returned->callback.kind == core::Callback::Kind::Denied) {
        // Every outcome that got a callback sends the browser on to the done page, naming the
        // result.
        std::move(reply).redirect(client.done_url(kDeniedWord));
        return failure("Sign-in was denied in the browser.");
    }
    auto name = finish_with_code(state, *pending, client, returned->callback.code);
    // The browser is told whether the code exchange and the keychain save both worked.
    std::move(reply).redirect(client.done_url(name ? kSignedInWord : kFailedWord));
    if (!name) {
        return failure(std::move(name.error()));
    }
    return nlohmann::ordered_json(*name);
}

desktop::CommandResult sign_in_cancel_command(AppState& state, const nlohmann::json&) {
    // Only sets the flag; the waiting finish command sees it and returns the cancelled message.
    state.sign_in_cancelled.exchange(true);
    return nullptr;
}

}  // namespace app
