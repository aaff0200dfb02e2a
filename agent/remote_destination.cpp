/*
 * Turns remote location texts into parts: the host of a URL, the replication destination with one
 * trailing slash, and a destination split into server address and backup name. Each function
 * parses its UTF-16 view alone. When a marker is missing, it returns the whole text or the text
 * that remains.
 */
#include "agent/remote_destination.h"

std::u16string url_host(std::u16string_view address) {
    const auto scheme = address.find(u"://");
    if (scheme == std::u16string_view::npos) return std::u16string(address);
    const auto start = scheme + 3;
    // The host part ends at the path or, for "s3://bucket?endpoint=...", at the settings.
    const auto end = address.find_first_of(u"/?", start);
    return std::u16string(address.substr(start, end == std::u16string_view::npos ? end : end - start));
}

std::u16string remote_destination(std::u16string_view server_address) {
    std::u16string destination(server_address);
    // An empty address becomes "/".
    if (destination.empty() || destination.back() != u'/') destination += u'/';
    return destination;
}

remote_location split_remote_destination(std::u16string_view destination) {
    constexpr std::u16string_view scheme = u"http://";
    const auto at_scheme = destination.find(scheme);
    if (at_scheme == std::u16string_view::npos) return {std::u16string(destination), {}};
    auto host = at_scheme + scheme.size();
    const auto at_sign = destination.find(u'@', host);
    if (at_sign != std::u16string_view::npos) host = at_sign + 1;
    const auto name = destination.find(u"backup-", host);
    if (name == std::u16string_view::npos) return {std::u16string(destination.substr(host)), {}};
    // The server address ends before the "/" that precedes "backup-".
    const auto server_end = name > host ? name - 1 : host;
    return {std::u16string(destination.substr(host, server_end - host)),
            std::u16string(destination.substr(name))};
}
