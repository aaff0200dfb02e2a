/*
 * Runs a one-shot HTTP server on a loopback port picked by the system. A background thread waits
 * for one client, reads its request headers plus as many body bytes as Content-Length gives,
 * answers 200 with the fixed reply and closes. received() joins that thread before returning the
 * raw request text. transport_to_port sends every connection to a given port through the curl
 * transport, keeping the host.
 */
#include "agent/engine/testing/raw_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace bf::testing {

raw_listener::raw_listener(std::string reply) : reply_(std::move(reply)) {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reports.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 1) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(socket_);
        throw std::runtime_error("bind 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    // The thread starts only after port_ is set, so callers can use port() right away.
    server_ = std::thread([this] { serve(); });
}

raw_listener::~raw_listener() {
    ::shutdown(socket_, SHUT_RDWR);
    if (server_.joinable()) server_.join();
    ::close(socket_);
}

std::string raw_listener::received() {
    // Joining first means the thread has finished writing received_ before it is read.
    if (server_.joinable()) server_.join();
    return received_;
}

void raw_listener::serve() {
    pollfd waiting{socket_, POLLIN, 0};
    // Waits up to 10 s for a client. On timeout there is no reply and received stays empty.
    if (::poll(&waiting, 1, 10000) <= 0) return;
    const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // Headers, then as many body bytes as Content-Length says.
    std::size_t wanted = std::string::npos;
    char buffer[4096];
    // Reading stops once the header end is seen and wanted bytes have arrived, or when the peer
    // closes or stays silent for 10 s.
    while (wanted == std::string::npos || received_.size() < wanted) {
        pollfd readable{client, POLLIN, 0};
        if (::poll(&readable, 1, 10000) <= 0) break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        received_.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = received_.find("\r\n\r\n");
        if (wanted == std::string::npos && end != std::string::npos) {
            // Only an exact, case-sensitive "Content-Length: " before the blank line counts, and
            // 16 is its length. Otherwise the body is taken as 0. For example, a blank line at
            // offset 100 with length 20 gives wanted = 100 + 4 + 20 = 124.
            const std::size_t field = received_.find("Content-Length: ");
            const std::size_t body = field < end ? std::strtoul(received_.c_str() + field + 16,
                                                                 nullptr, 10)
                                                 : 0;
            wanted = end + 4 + body;
        }
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " +
                               std::to_string(reply_.size()) +
                               "\r\nConnection: close\r\n\r\n" + reply_;
    for (std::size_t sent = 0; sent < answer.size();) {
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE, so the loop just
        // stops.
        const ssize_t n = ::send(client, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(client);
}

namespace {

using platform::http::Connection;
using platform::http::Session;
using platform::http::Status;
using platform::http::Transport;

class redirecting_session : public Session {
  public:
    redirecting_session(std::unique_ptr<Session> inner, std::uint16_t port)
        : inner_(std::move(inner)), port_(port) {}
    // The requested port is ignored, and every connect goes to the listener's port.
    Status connect(std::string_view host, std::uint16_t, std::unique_ptr<Connection>& out) override {
        return inner_->connect(host, port_, out);
    }

  private:
    std::unique_ptr<Session> inner_;
    std::uint16_t port_;
};

class redirecting_transport : public Transport {
  public:
    explicit redirecting_transport(std::uint16_t port) : port_(port) {}
    Status open(std::string_view agent, std::unique_ptr<Session>& out) override {
        std::unique_ptr<Session> inner;
        const Status status = platform::http::curl_transport()->open(agent, inner);
        if (status) out = std::make_unique<redirecting_session>(std::move(inner), port_);
        return status;
    }

  private:
    std::uint16_t port_;
};

}  // namespace

std::shared_ptr<Transport> transport_to_port(std::uint16_t port) {
    return std::make_shared<redirecting_transport>(port);
}

}  // namespace bf::testing
