/*
 * Splits an absolute http or https URL into host, port and path, and percent-escapes a path so it
 * can stand in an HTTP request line. split_url builds its result in a local UrlParts and moves it
 * into the caller's object only on success, so a false return leaves that object as it was.
 * request_target works byte by byte on any string and does not depend on split_url.
 */
#include <cctype>
#include <charconv>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/http/request_target.h"

namespace platform::http {

// Bytes at or below space, at or above DEL (every byte of a UTF-8 sequence), and the listed
// punctuation become %XX in upper-case hex. Everything else is copied, including '%', '?', ';' and
// '/', so an already escaped "%26" passes through unchanged.
std::string request_target(std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    static constexpr std::string_view unsafe = "\"#<>\\^`{|}";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        // The cast makes bytes above 0x7F compare as large values rather than negative ones.
        const auto byte = static_cast<unsigned char>(ch);
        if (byte <= 0x20 || byte >= 0x7F || unsafe.find(ch) != std::string_view::npos) {
            out += '%';
            // High nibble, then low nibble: '<' is 0x3C, which gives digits[3] and digits[12], so
            // "%3C".
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += ch;
        }
    }
    return out;
}

bool split_url(std::string_view url, UrlParts& out) {
    const auto scheme_end = url.find("://");
    // Both a missing "://" and an empty scheme, as in "://host", are refused.
    if (scheme_end == std::string_view::npos || scheme_end == 0) return false;
    UrlParts parts;
    parts.scheme = std::string(url.substr(0, scheme_end));
    for (auto& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (parts.scheme == "http") {
        parts.port = 80;
    } else if (parts.scheme == "https") {
        parts.port = 443;
    } else {
        return false;
    }

    std::string_view rest = url.substr(scheme_end + 3);
    const auto path_start = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, path_start);
    std::string_view path =
        path_start == std::string_view::npos ? std::string_view{} : rest.substr(path_start);

    // With no ':', substr(0, npos) keeps the whole authority as the host.
    const auto colon = authority.rfind(':');
    std::string_view host = authority.substr(0, colon);
    if (colon != std::string_view::npos) {
        const std::string_view port_text = authority.substr(colon + 1);
        unsigned port = 0;
        const auto [end, error] =
            std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
        // from_chars stops at the first non-digit, so "9x" leaves end short and is refused.
        // "host:" gives empty text, and values above 65535 fail the range test.
        if (port_text.empty() || error != std::errc{} ||
            end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
            return false;
        }
        parts.port = static_cast<std::uint16_t>(port);
    }
    if (host.empty()) return false;
    parts.host = std::string(host);
    // A missing path becomes "/", and a bare query gets "/" in front: "?x=1" becomes "/?x=1".
    parts.path =
        path.empty() ? "/" : (path.front() == '?' ? "/" + std::string(path) : std::string(path));
    out = std::move(parts);
    return true;
}

}  // namespace platform::http
