#pragma once
// The local half of the browser sign-in: a listener on 127.0.0.1 that the site's
// authorization page sends the browser back to.
//
// The listener speaks just enough HTTP/1.1: one GET per connection, no bodies, no
// keep-alive. `Loopback::wait` serves connections strictly one after another: a request
// head must arrive within the head limit and 8192 bytes, or the connection is closed
// unanswered; any other well-formed GET gets "404 Not Found"; the callback with the
// expected state token ends the wait with its connection as a `Reply`, not yet answered.
// The wait blocks the calling thread; it can be given an overall time limit and a cancel
// flag that is checked periodically. Nothing here reports an error for a misbehaving
// browser: only failures of the listener itself end the wait with a `LoopbackError`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct LoopbackError {
    std::string system_text;  // the system's own description of the failure

    // "Couldn't listen for the browser: {}"
    std::string message() const;
};

// What one browser request means for the sign-in.
struct Callback {
    enum class Kind { Code, Denied, NotOurs };
    Kind kind = Kind::NotOurs;
    std::string code;  // the authorization code, non-empty; only for Code

    bool operator==(const Callback&) const = default;
};

// The request target of a request head, when the head is UTF-8 and its first line is a GET.
std::optional<std::string> request_target(std::string_view head);

// Recognizes the callback "/callback?state=..&code=.." or "..&error=..". The state must
// match byte for byte; of repeated keys the first counts; values are form-decoded.
Callback parse_callback(std::string_view target, std::string_view expected_state);

// The exact bytes written to a connection whose request was not ours (64 bytes).
std::string_view not_found_reply();
// The exact bytes of the redirect to `location`, which goes in unchanged.
std::string redirect_reply(std::string_view location);

// The browser connection that brought the callback; open until redirected or dropped.
class Reply {
  public:
    struct Connection;
    explicit Reply(std::unique_ptr<Connection> connection);
    Reply(Reply&&) noexcept;
    Reply& operator=(Reply&&) noexcept;
    ~Reply();  // closes the connection unanswered

    // Sends the browser on to `location`, then closes. Failures are ignored.
    void redirect(std::string_view location) &&;

  private:
    std::unique_ptr<Connection> connection_;
};

struct WaitLimits {
    std::chrono::milliseconds head_limit{5000};   // per connection, from its accept
    std::chrono::milliseconds overall{300'000};   // the whole wait
    std::chrono::milliseconds cancel_check{250};  // how often the cancel flag is read
};

struct WaitStop {
    enum class Kind { TimedOut, Cancelled, Failed };
    Kind kind;
    LoopbackError error;  // only for Failed
};

struct CallbackReply {
    Callback callback;  // Code or Denied, never NotOurs
    Reply reply;
};

// Owns the listening socket on 127.0.0.1; dropping it stops listening. Browsers may
// connect before anybody waits: the system queues them until `wait` accepts them.
class Loopback {
  public:
    struct Listener;

    static std::expected<Loopback, LoopbackError> bind();

    Loopback(Loopback&&) noexcept;
    Loopback& operator=(Loopback&&) noexcept;
    ~Loopback();

    std::uint16_t port() const { return port_; }

    // Serves connections until the callback with `state` arrives. A set cancel flag is
    // seen at once and then at every cancel check.
    std::expected<CallbackReply, WaitStop> wait(std::string_view state,
                                                const std::atomic<bool>* cancelled = nullptr,
                                                const WaitLimits& limits = {});

  private:
    Loopback(std::unique_ptr<Listener> listener, std::uint16_t port);

    std::unique_ptr<Listener> listener_;
    std::uint16_t port_ = 0;
};

}  // namespace core
