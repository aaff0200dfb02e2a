#pragma once
// One command execution's channel to the engine: posts command texts to the engine's
// "fpa.cgi" on 127.0.0.1:9003 and returns its reply texts; also reads the tail of the
// engine's replication log.
#include <log4cxx/logger.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http/http.h"

class CHTTPHandler {
  public:
    // A null transport is libcurl's; an empty clock is the system's.
    explicit CHTTPHandler(std::shared_ptr<platform::http::Transport> transport = nullptr,
                          std::function<std::time_t()> clock = {});
    CHTTPHandler(const CHTTPHandler&) = delete;
    CHTTPHandler& operator=(const CHTTPHandler&) = delete;

    // One exchange. Throws bf::engine_unreachable "CDP is not Running" (nothing sent) or
    // "Unknown error while communicating with cdp"; failures while reading the reply
    // come back as an error text in the reply.
    std::u16string PostCommand(const std::u16string& command_text);

    // The last 526,851 bytes of the file (all of a shorter one) from its first whole
    // line on, decoded from UTF-8; empty when there is no such file (yet). Throws
    // bf::cdp_error for what is no regular file (never read: a device or FIFO would not
    // end) and for a file that cannot be read.
    std::u16string ReadReplicationLog(std::u16string_view path);

    static constexpr std::uint16_t engine_port = 9003;
    static constexpr std::size_t replication_log_tail = 526851;

  private:
    std::mutex m_lock;
    std::u16string m_verb;
    std::u16string m_host;
    std::uint16_t m_port = 0;
    std::u16string m_path;
    log4cxx::LoggerPtr m_logger;
    std::shared_ptr<platform::http::Transport> m_transport;
    std::function<std::time_t()> m_clock;
};

// Escapes "#", "%" and "&" as %23, %25 and %26; every other character is kept.
std::u16string CURLEncode(std::u16string_view text);

namespace bf {
// The request path for an encoded command: with the access token from the registry,
// without it, or (no token key at all) with the command in the query.
std::u16string engine_request_path(std::u16string_view encoded_command);
// asctime's form of a time in local time, with its line feed.
std::string asctime_text(std::time_t time);
}  // namespace bf
