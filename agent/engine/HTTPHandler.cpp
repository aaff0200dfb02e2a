#include "agent/engine/HTTPHandler.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>

#include "agent/engine/access_token.h"
#include "agent/engine/communicator_log.h"
#include "agent/engine/engine_process.h"
#include "agent/engine/exceptions.h"
#include "agent/engine/log_excerpt.h"
#include "agent/engine/log_mask.h"
#include "platform/files/file_tail.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace {

constexpr char log_file[] = "HTTPHandler";
constexpr char16_t engine_host[] = u"127.0.0.1";
constexpr char request_headers[] =
    "Accept-Language: en-us,en;q=0.5\r\n"
    "Accept-Encoding: gzip,deflate\r\n"
    "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7\r\n"
    "Content-Type: text/html; charset=UTF-8\r\n"
    "Pragma: no-cache\r\n";

// A failed step of the exchange, with the system error code to log.
struct exchange_failure {
    unsigned error;
};

void require(const platform::http::Status& status) {
    if (!status) throw exchange_failure{status.error};
}

std::string error_text(const char16_t* format, unsigned error) {
    return platform::text::utf16_to_utf8(platform::text::format(format, error));
}

}  // namespace

std::u16string CURLEncode(std::u16string_view text) {
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::u16string out;
    out.reserve(text.size() + 16);
    for (const char16_t ch : text) {
        if (ch == u'#' || ch == u'%' || ch == u'&') {
            out += u'%';
            out += digits[(ch >> 4) & 0x0F];
            out += digits[ch & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

namespace bf {

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;

// The token's key stays open between exchanges: opening walks the key path in the store,
// which costs more than the rest of reading the token. The store never reuses the id of
// a deleted key, so a key deleted meanwhile answers not_found and is looked up afresh.
struct open_token_key {
    std::mutex lock;
    std::filesystem::path store;
    Key key;
};

open_token_key& token_key_cache() {
    static open_token_key cache;
    return cache;
}

// The key, open; false when it does not exist (or the store cannot be read).
bool token_key(bool afresh, Key& out) {
    open_token_key& cache = token_key_cache();
    const std::filesystem::path store = platform::registry::store_path();
    std::lock_guard guard(cache.lock);
    if (!afresh && cache.key.is_open() && cache.store == store) {
        out = cache.key;
        return true;
    }
    cache.key = Key();
    if (Key::open(Hive::current_user, token_key_path, out) != Status::ok) return false;
    cache.store = store;
    cache.key = out;
    return true;
}

}  // namespace

std::u16string engine_request_path(std::u16string_view encoded_command) {
    // 200 bytes: a token of more than 99 characters does not fit and counts as absent.
    char16_t buffer[100] = {};
    std::uint32_t size = sizeof(buffer);
    ValueType type = ValueType::none;
    Key key;
    Status status = Status::not_found;
    for (const bool afresh : {false, true}) {
        if (!token_key(afresh, key)) return u"/fpa.cgi?command=" + std::u16string(encoded_command);
        size = sizeof(buffer);
        status = key.query_value(token_value_name, &type, buffer, &size);
        // A key that answers not_found may have been deleted since it was opened.
        if (status != Status::not_found) break;
    }
    if (status != Status::ok || type != ValueType::sz) return u"/fpa.cgi";
    const std::u16string_view data(buffer, size / sizeof(char16_t));
    const std::u16string_view token = data.substr(0, data.find(u'\0'));
    return u"/FILEPATH=" + std::u16string(token) + u";/G4/fpa.cgi";
}

std::string asctime_text(std::time_t time) {
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) throw std::range_error("time out of range");
    // The names are English whatever the locale, as the C runtime's asctime writes them.
    static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char rest[48];
    const std::size_t length = std::strftime(rest, sizeof rest, " %e %H:%M:%S %Y\n", &local);
    if (length == 0) throw std::range_error("time out of range");
    std::string text;
    text.reserve(8 + length);
    text += days[local.tm_wday];
    text += ' ';
    text += months[local.tm_mon];
    text.append(rest, length);
    return text;
}

}  // namespace bf

CHTTPHandler::CHTTPHandler(std::shared_ptr<platform::http::Transport> transport,
                           std::function<std::time_t()> clock)
    : m_logger(bf::logging::communicator_logger()),
      m_transport(transport ? std::move(transport) : platform::http::curl_transport()),
      m_clock(std::move(clock)) {}

std::u16string CHTTPHandler::PostCommand(const std::u16string& command_text) {
    using namespace platform::http;
    std::lock_guard lock(m_lock);
    if (!IsProcessRunning(u"FilePathSrv.exe")) {
        throw bf::engine_unreachable("CDP is not Running", "The backup engine is not running");
    }

    unsigned failure = 0;
    try {
        const std::u16string encoded = CURLEncode(command_text);
        const std::u16string url = u"http://" + std::u16string(engine_host) + u":" +
                                   platform::text::utf8_to_utf16(std::to_string(engine_port)) +
                                   bf::engine_request_path(encoded);
        COMMUNICATOR_LOG_INFO(m_logger, log_file, "HTTP POST:: URL:", bf::logging::masked_secrets(url));

        std::unique_ptr<Session> session;
        require(m_transport->open("MOZILLA", session));

        UrlParts parts;
        if (!split_url(platform::text::utf16_to_utf8(url), parts)) throw exchange_failure{EINVAL};
        m_verb = u"POST";
        m_host = platform::text::utf8_to_utf16(parts.host);
        m_port = parts.port;
        m_path = platform::text::utf8_to_utf16(parts.path);
        std::unique_ptr<Connection> connection;
        require(session->connect(parts.host, parts.port, connection));

        std::string reply;
        if (const Status status =
                connection->set_receive_timeout(std::chrono::milliseconds(1800000));
            !status) {
            reply = error_text(u"Error %u in WinHttpReadData.\n", status.error);
            COMMUNICATOR_LOG_ERROR(m_logger, log_file, "Error in InternetSetOption:::", reply);
        }

        std::unique_ptr<Request> request;
        require(connection->open_request("POST", parts.path,
                                         flag_no_cache_write | flag_keep_connection, request));
        (void)request->add_headers(request_headers);  // the exchange works without them

        const std::time_t now = m_clock ? m_clock() : std::time(nullptr);
        const std::u16string body = u"&command=" + encoded + u"                          &date=" +
                                    platform::text::utf8_to_utf16(bf::asctime_text(now));
        COMMUNICATOR_LOG_INFO(m_logger, log_file, "Command Sent to FilePathSRv::",
                              bf::logging::masked_secrets(body));
        require(request->send(platform::text::utf16_to_utf8(body)));

        std::size_t available = 0;
        do {
            available = 0;
            if (const Status status = request->query_data_available(available); !status) {
                reply = error_text(u"Error %u in InternetQueryDataAvailable.\n", status.error);
                available = 0;
            }
            if (available == 0) break;
            std::unique_ptr<char[]> piece(new (std::nothrow) char[available + 1]());
            if (!piece) {
                reply = "Error Out of memory\n";
                break;
            }
            std::size_t read = 0;
            if (const Status status = request->read(piece.get(), available, read); !status) {
                reply = error_text(u"Error %u in WinHttpReadData.\n", status.error);
                COMMUNICATOR_LOG_ERROR(m_logger, log_file,
                                       "Error in WinHttpReadData = ", status.error);
                read = 0;
            } else {
                // Every byte read counts, a NUL among them too.
                read = std::min(read, available);
                reply.append(piece.get(), read);
            }
            // A pass that reads nothing would be repeated for ever.
            if (read == 0) break;
        } while (available > 0);

        request.reset();
        session.reset();
        connection.reset();
        // Bytes that are not UTF-8 become replacement characters.
        std::u16string text = platform::text::utf8_to_utf16(reply);
        if (text.size() <= bf::logging::logged_reply_limit) {
            COMMUNICATOR_LOG_INFO(m_logger, log_file, "HTTP Reponse::Data ",
                                  bf::logging::masked_secrets(text));
        } else {
            // Masked before it is cut, so that no cut leaves half a secret unmasked.
            COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "HTTP Reponse::Data ",
                                   bf::logging::excerpt(bf::logging::masked_secrets(text)));
        }
        return text;
    } catch (const exchange_failure& failed) {
        failure = failed.error;
    } catch (const std::exception&) {
        failure = platform::process::last_error();
    }
    COMMUNICATOR_LOG_ERROR(m_logger, log_file, "HTTP EXCEPTION_EXECUTE_HANDLER:: ",
                           error_text(u"Error %u in EXCEPTION_EXECUTE_HANDLER.\n", failure));
    COMMUNICATOR_LOG_ERROR(m_logger, log_file,
                           "HTTP EXCEPTION_EXECUTE_HANDLER:: Unknown error while communicating "
                           "with cdp in HttpHandler");
    throw bf::engine_unreachable("Unknown error while communicating with cdp",
                                 "The backup engine could not be reached");
}

std::u16string CHTTPHandler::ReadReplicationLog(std::u16string_view path) {
    using platform::files::file_tail;
    const std::string name = platform::text::utf16_to_utf8(path);
    file_tail tail = platform::files::read_file_tail(name, replication_log_tail);
    switch (tail.result) {
        case file_tail::outcome::read:
            break;
        case file_tail::outcome::missing:
            // The engine makes its log with its first event.
            COMMUNICATOR_LOG_DEBUG(m_logger, log_file, "ReadReplicationLog:: no log (yet) at ",
                                   path);
            return {};
        case file_tail::outcome::not_regular:
            throw bf::cdp_error("The log " + name + " is not a regular file");
        case file_tail::outcome::failed:
            COMMUNICATOR_LOG_ERROR(m_logger, log_file, "ReadReplicationLog::Error in file opening",
                                   path);
            throw bf::cdp_error("The log " + name +
                                " cannot be read: " + std::generic_category().message(tail.error));
    }
    // A tail that starts inside the file starts inside a line: that piece of a record is
    // left out (a log without line breaks is kept whole).
    if (tail.offset > 0) {
        const std::size_t line_end = tail.bytes.find('\n');
        if (line_end != std::string::npos) tail.bytes.erase(0, line_end + 1);
    }
    // Decoded as a whole, so that no character is split between two pieces.
    return platform::text::utf8_to_utf16(tail.bytes);
}
