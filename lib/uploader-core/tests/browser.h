#pragma once
// The test's side of the sign-in listener: a browser speaking raw bytes over real TCP.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

namespace core::test {

class Browser {
  public:
    explicit Browser(std::uint16_t port) : socket_(shared_io()) {
        boost::system::error_code ec;
        socket_.connect({boost::asio::ip::address_v4::loopback(), port}, ec);
        connected_ = !ec;
        socket_.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    }

    bool connected() const { return connected_; }

    Browser& send(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
        return *this;
    }

    // Sends the bytes in pieces, pausing between them.
    Browser& send_in_pieces(std::string_view bytes, std::size_t piece,
                            std::chrono::milliseconds pause) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            send(bytes.substr(at, piece));
            if (pause.count() > 0)
                std::this_thread::sleep_for(pause);
        }
        return *this;
    }

    // Tells the listener that nothing more will come.
    Browser& finish_sending() {
        boost::system::error_code ec;
        socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ec);
        return *this;
    }

    // Everything the listener wrote before closing; a reset counts as the end.
    std::string answer() {
        std::string out;
        boost::system::error_code ec;
        boost::asio::read(socket_, boost::asio::dynamic_buffer(out), ec);
        return out;
    }

    void close() {
        boost::system::error_code ec;
        socket_.close(ec);
    }

  private:
    // Blocking calls only: the context is never run, and sharing it keeps descriptors few.
    static boost::asio::io_context& shared_io() {
        static boost::asio::io_context io;
        return io;
    }

    boost::asio::ip::tcp::socket socket_;
    bool connected_ = false;
};

inline std::string get(std::string_view target) {
    return "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
}

}  // namespace core::test
