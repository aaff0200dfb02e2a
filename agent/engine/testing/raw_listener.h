#pragma once
// A one-request HTTP listener on 127.0.0.1 that keeps the request's bytes exactly as
// they arrived, and a transport that sends the channel's requests to it.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/http/http.h"

namespace bf::testing {

class raw_listener {
  public:
    // Answers the one request with `reply` as the body.
    explicit raw_listener(std::string reply);
    ~raw_listener();
    raw_listener(const raw_listener&) = delete;
    raw_listener& operator=(const raw_listener&) = delete;

    std::uint16_t port() const { return port_; }
    // Everything the request carried, once it has been answered.
    std::string received();

  private:
    void serve();

    std::string reply_;
    int socket_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
    std::thread server_;
};

// libcurl's transport, connecting to `port` whatever port it is asked for.
std::shared_ptr<platform::http::Transport> transport_to_port(std::uint16_t port);

}  // namespace bf::testing
