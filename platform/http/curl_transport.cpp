// The transport over libcurl. libcurl performs a whole exchange at once, so a request
// sends and receives in send() and hands the buffered reply body out in pieces.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/http/http.h"
#include "platform/http/request_target.h"

namespace platform::http {
namespace {

// Prefers the operating system's errno that libcurl recorded for the failed transfer, so a refused
// connection reports ECONNREFUSED. When no errno is known, the CURLcode itself is returned, and
// nothing tells the two ranges apart.
unsigned error_of(CURL* curl, CURLcode code) {
    long os_errno = 0;
    if (curl != nullptr && curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno) == CURLE_OK &&
        os_errno != 0) {
        return static_cast<unsigned>(os_errno);
    }
    return static_cast<unsigned>(code);
}

std::string header_name(std::string_view line) {
    const auto colon = line.find(':');
    std::string name(line.substr(0, colon));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

struct CurlEasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Holds one request's settings and, once send() has succeeded, the whole reply body. Reads hand
// that body out from position_ on, so query and read never wait on the network.
class CurlRequest : public Request {
  public:
    CurlRequest(std::string agent, std::string url, std::string verb,
                std::chrono::milliseconds timeout)
        : agent_(std::move(agent)),
          url_(std::move(url)),
          verb_(std::move(verb)),
          timeout_(timeout) {}

    Status add_headers(std::string_view headers) override {
        while (!headers.empty()) {
            const auto end = headers.find("\r\n");
            std::string_view line = headers.substr(0, end);
            headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 2);
            if (line.empty()) continue;
            if (line.find(':') == std::string_view::npos) return Status::failure(EINVAL);
            const std::string name = header_name(line);
            auto same = std::find_if(headers_.begin(), headers_.end(),
                                     [&](const std::string& h) { return header_name(h) == name; });
            if (same != headers_.end()) {
                *same = std::string(line);
            } else {
                headers_.emplace_back(line);
            }
        }
        return Status::success();
    }

    Status send(std::string_view body) override {
        // A fresh easy handle is made for each send and freed on every return path, so no
        // connection or setting carries over to another send.
        std::unique_ptr<CURL, CurlEasyDeleter> curl(curl_easy_init());
        if (!curl) return Status::failure(ENOMEM);
        CURL* c = curl.get();

        // libcurl adds these on its own; the request carries only what we ask for.
        curl_slist* raw = nullptr;
        // A header with nothing after the colon makes libcurl leave out the header it would add on
        // its own.
        for (const char* header : {"Accept:", "Expect:"}) raw = curl_slist_append(raw, header);
        for (const auto& header : headers_) raw = curl_slist_append(raw, header.c_str());
        std::unique_ptr<curl_slist, CurlListDeleter> list(raw);
        if (!list) return Status::failure(ENOMEM);

        // A second send starts with an empty reply, so no bytes of an earlier reply are read after
        // it.
        reply_.clear();
        position_ = 0;
        curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
        // An empty proxy string makes libcurl use no proxy, even when proxy variables are set in
        // the environment.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        // The path is sent as given, without libcurl collapsing "/../" or "/./" segments.
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        // A caller's Accept-Encoding header invites compressed replies, which libcurl
        // then decodes; the caller's header is the one sent.
        if (std::any_of(headers_.begin(), headers_.end(), [](const std::string& header) {
                return header_name(header) == "accept-encoding";
            })) {
            curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
        }
        // Keeps libcurl from using signals for its time-outs, since sends may run on several
        // threads at once.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(c, CURLOPT_USERAGENT, agent_.c_str());
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());
        // The size is set explicitly so that a body with NUL bytes is sent whole. POSTFIELDS reads
        // from the caller's buffer, which stays alive until perform returns within this call. Any
        // other verb goes out as a custom method, and its body is not attached.
        if (verb_ == "POST") {
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        } else {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb_.c_str());
        }
        // A time-out of 0, the connection's default, sets no limit, and libcurl then waits without
        // end.
        if (timeout_.count() > 0) {
            // No byte for the whole time-out ends the exchange, as a receive time-out does.
            const long seconds = static_cast<long>((timeout_.count() + 999) / 1000);
            // The same seconds also cap the whole exchange, so a reply that keeps trickling in is
            // cut off at that time too.
            curl_easy_setopt(c, CURLOPT_TIMEOUT, seconds);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
            curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, seconds);
        }
        // on_data receives each piece of the body as it arrives, with this request passed as its
        // last argument.
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CurlRequest::on_data);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, this);

        // perform runs the whole exchange here, connecting included, so a failure in any step
        // comes out of send.
        const CURLcode code = curl_easy_perform(c);
        // A failed exchange drops the partial reply and does not set sent_.
        if (code != CURLE_OK) {
            reply_.clear();
            return Status::failure(error_of(c, code));
        }
        sent_ = true;
        return Status::success();
    }

    Status query_data_available(std::size_t& available) override {
        available = 0;
        // Both this and read fail with EINVAL until a send has succeeded.
        if (!sent_) return Status::failure(EINVAL);
        available = reply_.size() - position_;
        return Status::success();
    }

    Status read(char* buffer, std::size_t size, std::size_t& read) override {
        read = 0;
        if (!sent_) return Status::failure(EINVAL);
        // Copies at most what is left. A 12-byte reply read with size 5 gives 5, 5, 2, and then 0
        // at the end.
        read = std::min(size, reply_.size() - position_);
        if (read > 0) std::memcpy(buffer, reply_.data() + position_, read);
        position_ += read;
        return Status::success();
    }

  private:
    static size_t on_data(char* data, size_t size, size_t count, void* self) {
        auto* request = static_cast<CurlRequest*>(self);
        try {
            request->reply_.append(data, size * count);
        } catch (const std::bad_alloc&) {
            return 0;  // libcurl ends the transfer with a write error
        }
        return size * count;
    }

    std::string agent_;
    std::string url_;
    std::string verb_;
    std::chrono::milliseconds timeout_;
    // Header lines in the order they were first added, with each name once.
    std::vector<std::string> headers_;
    std::string reply_;
    // Index of the next reply byte to hand out; it never exceeds reply_.size().
    std::size_t position_ = 0;
    bool sent_ = false;
};

// A connection keeps only agent, host, port and time-out. Nothing touches the network until a
// request's send.
class CurlConnection : public Connection {
  public:
    CurlConnection(std::string agent, std::string host, std::uint16_t port)
        : agent_(std::move(agent)), host_(std::move(host)), port_(port) {}

    Status set_receive_timeout(std::chrono::milliseconds timeout) override {
        timeout_ = timeout;
        return Status::success();
    }

    Status open_request(std::string_view verb, std::string_view path, unsigned /*flags*/,
                        std::unique_ptr<Request>& out) override {
        // libcurl keeps no cache, and every request has its own connection anyway.
        if (verb.empty() || path.empty() || path.front() != '/') return Status::failure(EINVAL);
        std::string url = "http://" + host_ + ":" + std::to_string(port_) + request_target(path);
        // The request copies the agent and time-out at this moment, so a later set_receive_timeout
        // does not change requests already opened.
        out = std::make_unique<CurlRequest>(agent_, std::move(url), std::string(verb), timeout_);
        return Status::success();
    }

  private:
    std::string agent_;
    std::string host_;
    std::uint16_t port_;
    // Zero until set, which sends with no time limit.
    std::chrono::milliseconds timeout_{0};
};

class CurlSession : public Session {
  public:
    explicit CurlSession(std::string agent) : agent_(std::move(agent)) {}

    Status connect(std::string_view host, std::uint16_t port,
                   std::unique_ptr<Connection>& out) override {
        if (host.empty()) return Status::failure(EINVAL);
        out = std::make_unique<CurlConnection>(agent_, std::string(host), port);
        return Status::success();
    }

  private:
    std::string agent_;
};

class CurlTransport : public Transport {
  public:
    Status open(std::string_view agent, std::unique_ptr<Session>& out) override {
        out = std::make_unique<CurlSession>(std::string(agent));
        return Status::success();
    }
};

}  // namespace

// The function-local static is built once, even when the first calls run concurrently.
// curl_global_init therefore runs once before any handle is made, and every caller shares the same
// stateless transport.
std::shared_ptr<Transport> curl_transport() {
    static const std::shared_ptr<Transport> transport = [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        return std::make_shared<CurlTransport>();
    }();
    return transport;
}

}  // namespace platform::http
