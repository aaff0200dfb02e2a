/*
 * Parses a clicked link's text into an action and named arguments: parse_click splits at '?' and
 * '&', and percent_decode undoes %XX escapes in the action, each name and each value.
 */
#include "plugins/Backup/page_link.h"

namespace backup {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two hex digits after it; "%4", a trailing "%", non-hex digits or an escape
        // decoding to NUL make the whole text fail.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_digit(text[i + 1]);
        const int lo = hex_digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        const char c = static_cast<char>(hi * 16 + lo);
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

std::optional<PageLink> parse_click(std::string_view rest) {
    PageLink link;
    const std::size_t q = rest.find('?');
    const auto action = percent_decode(rest.substr(0, q));
    // An empty or undecodable action rejects the link; without '?' it has no arguments.
    if (!action || action->empty()) return std::nullopt;
    link.action = *action;
    if (q == std::string_view::npos) return link;
    std::string_view query = rest.substr(q + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        const auto name = percent_decode(pair.substr(0, eq));
        const auto value = percent_decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // A pair without '=' gets an empty value, a repeated name keeps its last value, and a bad
        // escape anywhere rejects the whole link.
        link.args[*name] = *value;
    }
    return link;
}

}  // namespace backup
