// The sign-in listener: binding on 127.0.0.1, serving connections until the callback
// arrives, and answering the callback's connection.
#include "uploader-core/loopback.h"

#include <fcntl.h>

#include <array>
#include <exception>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace core {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// Bytes asked for in each read from the callback's connection.
constexpr std::size_t kReadChunk = 1024;
// A request head larger than this is dropped before its end is found.
constexpr std::size_t kMaxHead = 8192;

// Children started later (the browser, a restart) must not inherit the sign-in's sockets.
void close_on_exec(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

// Members are destroyed in reverse order, so io, declared first, outlives the acceptor. Sharing io
// lets a Reply keep it alive after the Loopback is gone.
struct Loopback::Listener {
    std::shared_ptr<asio::io_context> io;  // outlives the sockets on it
    tcp::acceptor acceptor;
};

struct Reply::Connection {
    std::shared_ptr<asio::io_context> io;  // outlives the socket
    tcp::socket socket;
};

// These are defaulted here, where Connection is a complete type, which unique_ptr needs in order
// to destroy it.
Reply::Reply(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
Reply::Reply(Reply&&) noexcept = default;
Reply& Reply::operator=(Reply&&) noexcept = default;
Reply::~Reply() = default;

// This can only be called on an rvalue, and it consumes the reply. A moved-from or already used
// reply does nothing. Write errors are ignored, because the browser may already have left.
void Reply::redirect(std::string_view location) && {
    if (!connection_)
        return;
    error_code ignored;
    asio::write(connection_->socket, asio::buffer(redirect_reply(location)), ignored);
    // Shutting down the send side before closing lets the client see the end of the reply.
    connection_->socket.shutdown(tcp::socket::shutdown_send, ignored);
    connection_->socket.close(ignored);
    connection_.reset();
}

Loopback::Loopback(std::unique_ptr<Listener> listener, std::uint16_t port)
    : listener_(std::move(listener)), port_(port) {}
Loopback::Loopback(Loopback&&) noexcept = default;
Loopback& Loopback::operator=(Loopback&&) noexcept = default;
Loopback::~Loopback() = default;

std::expected<Loopback, LoopbackError> Loopback::bind() {
    // The hint of 1 tells asio that only one thread runs this context.
    auto io = std::make_shared<asio::io_context>(1);
    auto listener = std::make_unique<Listener>(Listener{io, tcp::acceptor(*io)});
    tcp::acceptor& acceptor = listener->acceptor;
    // Port 0 lets the system pick a free port, and the socket listens only on the loopback
    // address.
    const tcp::endpoint any_port(asio::ip::address_v4::loopback(), 0);
    error_code ec;
    acceptor.open(any_port.protocol(), ec);
    if (!ec) {
        // close-on-exec is set right after open, before any other step, so the socket cannot leak
        // into a child process.
        close_on_exec(acceptor.native_handle());
        acceptor.bind(any_port, ec);
    }
    // Each step runs only if the ones before it succeeded, so ec holds the first failure.
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint local;
    // The port the system actually chose is read back here.
    if (!ec)
        local = acceptor.local_endpoint(ec);
    if (ec)
        return std::unexpected(LoopbackError{ec.message()});
    return Loopback(std::move(listener), local.port());
}

namespace {

// One call of Loopback::wait: an accept loop, a per-connection head timer, the overall
// timer and the cancel check, all on the listener's io_context, run on the caller's thread.
class WaitSession {
  public:
    WaitSession(std::shared_ptr<asio::io_context> io, tcp::acceptor& acceptor,
                std::string_view state, const std::atomic<bool>* cancelled,
                const WaitLimits& limits)
        : shared_io_(std::move(io)),
          io_(*shared_io_),
          acceptor_(acceptor),
          state_(state),
          cancelled_(cancelled),
          limits_(limits),
          connection_(io_),
          head_timer_(io_),
          overall_timer_(io_),
          cancel_timer_(io_) {}

    // Blocks the caller until a callback arrives, the overall limit passes, cancellation is seen,
    // or accepting fails.
    std::expected<CallbackReply, WaitStop> run() {
        if (cancel_requested())
            return std::unexpected(WaitStop{WaitStop::Kind::Cancelled, {}});
        // A context whose run returned earlier (an earlier wait on the same listener) stays
        // stopped until it is restarted.
        io_.restart();
        overall_timer_.expires_after(limits_.overall);
        overall_timer_.async_wait([this](error_code ec) {
            if (!ec)
                stop(WaitStop{WaitStop::Kind::TimedOut, {}});
        });
        // Without a flag nothing can cancel, so no polling timer is started.
        if (cancelled_ != nullptr)
            check_cancel_later();
        accept_next();
        try {
            // run returns once no handler is pending. finish cancels every pending operation, and
            // the handlers that complete with errors end the run.
            io_.run();
        } catch (const std::exception& e) {
            // An exception from a handler leaves other handlers queued. The session lives on the
            // caller's stack, so drain runs them all before run returns.
            stop(WaitStop{WaitStop::Kind::Failed, {e.what()}});
            drain();
        }
        if (stopped_) {
            error_code ignored;
            connection_.close(ignored);
            return std::unexpected(*stopped_);
        }
        // On success the open connection moves into the Reply together with the shared context, so
        // it can be answered after this session is gone.
        auto connection = std::make_unique<Reply::Connection>(
            Reply::Connection{shared_io_, std::move(connection_)});
        return CallbackReply{std::move(callback_), Reply(std::move(connection))};
    }

  private:
    bool cancel_requested() const { return cancelled_ != nullptr && cancelled_->load(); }

    // Polls the atomic every cancel_check and re-arms itself until the flag is set or the session
    // is done.
    void check_cancel_later() {
        cancel_timer_.expires_after(limits_.cancel_check);
        cancel_timer_.async_wait([this](error_code ec) {
            if (ec || done_)
                return;
            if (cancel_requested()) {
                stop(WaitStop{WaitStop::Kind::Cancelled, {}});
            } else {
                check_cancel_later();
            }
        });
    }

    // Raising the generation makes the head timer and read handlers of the previous connection
    // ignore themselves when they complete later.
    void accept_next() {
        ++generation_;
        head_.clear();
        connection_ = tcp::socket(io_);
        // done_ is set before finish cancels the accept, so the aborted completion returns here
        // instead of being reported as a failure.
        acceptor_.async_accept(connection_, [this](error_code ec) {
            if (done_)
                return;
            if (ec) {
                stop(WaitStop{WaitStop::Kind::Failed, {ec.message()}});
                return;
            }
            close_on_exec(connection_.native_handle());
            start_head_timer();
            read_more();
        });
    }

    // The head limit runs from the accept and covers the whole reading.
    void start_head_timer() {
        head_timer_.expires_after(limits_.head_limit);
        // cancel in drop cannot stop a handler that is already queued, so the generation check
        // keeps a stale timer from closing the next connection.
        head_timer_.async_wait([this, generation = generation_](error_code ec) {
            if (ec || done_ || generation != generation_)
                return;
            error_code ignored;
            connection_.close(ignored);  // the pending read ends and drops the connection
        });
    }

    // A read error, end of stream (n == 0) or growth past kMaxHead drops the connection. For
    // example, 8000 bytes held plus 500 arriving exceeds 8192.
    void read_more() {
        connection_.async_read_some(
            asio::buffer(chunk_), [this, generation = generation_](error_code ec, std::size_t n) {
                if (done_ || generation != generation_)
                    return;
                if (ec || n == 0 || head_.size() + n > kMaxHead) {
                    drop();
                    return;
                }
                // The terminator may straddle two reads, so the search starts 3 bytes back. With
                // 100 bytes held ending in "\r\n\r", a new "\n" is found from 97. Bytes after the
                // terminator are ignored.
                std::size_t search_from = head_.size() < 3 ? 0 : head_.size() - 3;
                head_.append(chunk_.data(), n);
                if (head_.find("\r\n\r\n", search_from) == std::string::npos) {
                    read_more();
                } else {
                    answer_head();
                }
            });
    }

    // A head without a readable target is dropped silently. An address that is not ours gets the
    // not-found reply. A callback ends the wait and leaves the connection open for the Reply.
    void answer_head() {
        std::optional<std::string> target = request_target(head_);
        if (!target) {
            drop();
            return;
        }
        Callback callback = parse_callback(*target, state_);
        if (callback.kind == Callback::Kind::NotOurs) {
            error_code ignored;
            asio::write(connection_, asio::buffer(not_found_reply()), ignored);
            drop();
            return;
        }
        callback_ = std::move(callback);
        finish();
    }

    // Closes the connection in hand without a further word and goes on accepting.
    void drop() {
        head_timer_.cancel();
        error_code ignored;
        connection_.close(ignored);
        accept_next();
    }

    // Only the first reason is kept. A timeout that fires after a cancel changes nothing.
    void stop(WaitStop why) {
        if (done_)
            return;
        stopped_ = std::move(why);
        finish();
    }

    // done_ is set first so that handlers completing with aborted errors return early. The
    // acceptor is only cancelled and stays open for a later wait.
    void finish() {
        done_ = true;
        head_timer_.cancel();
        overall_timer_.cancel();
        cancel_timer_.cancel();
        error_code ignored;
        acceptor_.cancel(ignored);
        // On success the connection stays open, because run hands it to the Reply.
        if (stopped_)
            connection_.close(ignored);
    }

    // Reruns the context, discarding handler exceptions, until it runs out of work without
    // throwing.
    void drain() {
        for (;;) {
            try {
                io_.restart();
                io_.run();
                return;
            } catch (const std::exception&) {
            }
        }
    }

    // shared_io_ is declared first so it exists before io_ binds to it and before the socket and
    // timers are built on it. It is also destroyed after them.
    std::shared_ptr<asio::io_context> shared_io_;
    asio::io_context& io_;
    tcp::acceptor& acceptor_;
    // This is a view, so the caller's state string must live until run returns. wait's parameter
    // guarantees that.
    std::string_view state_;
    const std::atomic<bool>* cancelled_;
    WaitLimits limits_;

    tcp::socket connection_;
    std::uint64_t generation_ = 0;
    std::array<char, kReadChunk> chunk_{};
    std::string head_;
    asio::steady_timer head_timer_;
    asio::steady_timer overall_timer_;
    asio::steady_timer cancel_timer_;

    bool done_ = false;
    std::optional<WaitStop> stopped_;
    Callback callback_;
};

}  // namespace

// Each call builds a fresh session on the caller's thread. The listener and its port stay open
// afterwards.
std::expected<CallbackReply, WaitStop> Loopback::wait(std::string_view state,
                                                      const std::atomic<bool>* cancelled,
                                                      const WaitLimits& limits) {
    return WaitSession(listener_->io, listener_->acceptor, state, cancelled, limits).run();
}

}  // namespace core
