#pragma once
// The HTTP client the engine channel talks through: an internet handle, a connection
// to one host and port, and requests on it. Failures come back as values carrying the
// system error code the caller logs.
//
// Transport is a seam: tests wrap or replace it to make single steps fail.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::http {

// Outcome of one operation. `error` is the system error code (errno, or the HTTP
// library's code when no system error is known); meaningful only when !ok.
struct Status {
    bool ok = true;
    unsigned error = 0;

    static Status success() { return {}; }
    static Status failure(unsigned error) { return {false, error}; }
    explicit operator bool() const { return ok; }
};

class Request {
  public:
    virtual ~Request() = default;
    // `headers`: "Name: value" lines, each ended by CR LF. A header of the same name
    // (any case) added before is replaced.
    virtual Status add_headers(std::string_view headers) = 0;
    // Sends the request with the body's bytes and waits for the reply's status line.
    virtual Status send(std::string_view body) = 0;
    // Bytes of the reply body that can be read now without waiting; 0 at the end.
    virtual Status query_data_available(std::size_t& available) = 0;
    // Reads up to `size` bytes of the reply body; `read` tells how many. A body the
    // server compressed (gzip, deflate) is read decompressed.
    virtual Status read(char* buffer, std::size_t size, std::size_t& read) = 0;
};

// Request flags (WinINet's INTERNET_FLAG_NO_CACHE_WRITE and INTERNET_FLAG_KEEP_CONNECTION).
inline constexpr unsigned flag_no_cache_write = 0x04000000;
inline constexpr unsigned flag_keep_connection = 0x00400000;

class Connection {
  public:
    virtual ~Connection() = default;
    // How long to wait for reply data before giving up.
    virtual Status set_receive_timeout(std::chrono::milliseconds timeout) = 0;
    // `path` keeps its query text. Opening does not touch the network.
    virtual Status open_request(std::string_view verb, std::string_view path, unsigned flags,
                                std::unique_ptr<Request>& out) = 0;
};

class Session {
  public:
    virtual ~Session() = default;
    // An HTTP service on host:port, no user name or password.
    virtual Status connect(std::string_view host, std::uint16_t port,
                           std::unique_ptr<Connection>& out) = 0;
};

class Transport {
  public:
    virtual ~Transport() = default;
    // An internet handle sending `agent` as the user agent. Loopback traffic never
    // goes through a proxy.
    virtual Status open(std::string_view agent, std::unique_ptr<Session>& out) = 0;
};

// The real transport over libcurl. Shared and stateless: safe from any thread.
std::shared_ptr<Transport> curl_transport();

struct UrlParts {
    std::string scheme;
    std::string host;
    std::uint16_t port = 0;
    std::string path;  // path and query together, at least "/"
};

// Splits "scheme://host[:port][/path[?query]]". The port defaults to 80 for http and
// 443 for https. False for a text that is not such a URL.
bool split_url(std::string_view url, UrlParts& out);

}  // namespace platform::http
