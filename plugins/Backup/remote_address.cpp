/*
 * Converts between the fields of a remote location and the one address text the engine takes.
 * compose_address checks fields kind by kind, reports the first unusable one as a Notice, and
 * otherwise writes the address, escaping "%", "?" and "#" in user names and paths and fully
 * percent-encoding S3 query values. parse_address picks the kind from the address's start and
 * undoes those steps, so a composed address reads back to equal fields.
 */
#include "plugins/Backup/remote_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>
#include <utility>

#include "plugins/Backup/page_link.h"

namespace backup {

namespace {

constexpr std::string_view kSftp = "sftp://", kWebdav = "webdav://", kWebdavs = "webdavs://",
                           kS3 = "s3://";

// Counts bytes 0x00 to 0x1F and DEL; the unsigned cast keeps UTF-8 bytes (0x80 and up) out of it.
bool has_control(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Everything but the characters a URL never needs escaped, as %XX.
std::string percent_encode(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High nibble then low: "?" (0x3F) gives "%3F".
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// A user name or path inside a server address: the engine decodes %XX there, so a "%"
// (and "?" and "#", which could end the path) is written as one.
std::string escape_part(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        // Only these three are escaped; spaces and other bytes stay as they are, e.g. "50%x"
        // becomes "50%25x".
        if (c == '%' || c == '?' || c == '#') {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Every %XX back to its byte (but a NUL); any other "%" stays, as the engine reads it.
std::string unescape_part(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits inside the text and must not be "%00", so "%zz" and a
        // trailing "%4" are kept literally and no NUL can come out.
        const bool escape = text[i] == '%' && i + 2 < text.size() &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                            std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                            text.substr(i + 1, 2) != "00";
        if (escape) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool valid_port(std::string_view port) {
    unsigned value = 0;
    // from_chars into an unsigned takes no sign, so "-1" fails; the whole text must be read, so
    // "22x" fails; and 0 or anything above 65535 is out of range.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    return ec == std::errc() && end == port.data() + port.size() && value >= 1 && value <= 65535;
}

// A host name or address; an IPv6 address goes in brackets.
bool valid_host(std::string_view host) {
    if (host.empty() || has_control(host)) return false;
    // A bracketed address must be longer than "[]", and the first bracket, slash, "@" or space
    // after the opening one must be the closing bracket, as in "[::1]"; colons are allowed inside.
    if (host.front() == '[')
        return host.size() > 2 && host.back() == ']' &&
               host.find_first_of("[]/@ ", 1) == host.size() - 1;
    // A plain host holds no ":", so "h:22" is refused and the port belongs in its own field.
    return host.find_first_of(" /@:?#[]") == std::string_view::npos;
}

// Names rclone allows for a remote of its configuration.
bool valid_remote_name(std::string_view name) {
    // parse_address uses the same test, so "-x" is refused both as a field and in "-x:p".
    if (name.empty() || name.front() == '-' || name.front() == ' ' || name.back() == ' ')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
               c == ' ';
    });
}

bool valid_bucket(std::string_view bucket) {
    return !bucket.empty() && std::all_of(bucket.begin(), bucket.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
    });
}

// The checks run in this order, so the notice names the first failure: empty host, host, port
// (only when given), path not absolute, control bytes in the path.
std::optional<Notice> check_server_fields(const RemoteLocation& l) {
    if (l.host.empty()) return Notice::error("RemoteHostEmpty");
    if (!valid_host(l.host)) return Notice::error("RemoteHostInvalid", {l.host});
    if (!l.port.empty() && !valid_port(l.port)) return Notice::error("RemotePortInvalid", {l.port});
    if (l.path.empty() || l.path.front() != '/')
        return Notice::error("RemotePathNotAbsolute", {l.path});
    if (has_control(l.path)) return Notice::error("PathHasControl", {l.path});
    return std::nullopt;
}

std::string host_and_port(const RemoteLocation& l) {
    return l.port.empty() ? l.host : l.host + ":" + l.port;
}

// "[user@]host[:port]" split at the last "@" and at the port's ":".
bool split_authority(std::string_view authority, RemoteLocation& l) {
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        l.user = unescape_part(authority.substr(0, at));
        authority.remove_prefix(at + 1);
    }
    const std::size_t colon = authority.rfind(':');
    const std::size_t bracket = authority.rfind(']');
    // A colon counts as the port's only after the last "]", so "[fe80::1]" keeps its colons and
    // "[::1]:22" gives the port "22".
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        l.port = authority.substr(colon + 1);
        authority = authority.substr(0, colon);
    }
    l.host = authority;
    return !l.host.empty();
}

std::optional<RemoteLocation> parse_server(std::string_view rest, RemoteLocation l) {
    const std::size_t slash = rest.find('/');
    if (!split_authority(rest.substr(0, slash), l)) return std::nullopt;
    // An address with no "/" after the host reads as the root path "/".
    l.path = slash == std::string_view::npos ? std::string("/") : unescape_part(rest.substr(slash));
    return l;
}

std::optional<RemoteLocation> parse_s3(std::string_view rest) {
    RemoteLocation l;
    l.kind = RemoteKind::s3;
    const std::size_t q = rest.find('?');
    // The first "?" starts the query; a composed path carries its own "?" as "%3F", so it cannot
    // be taken for the query's start.
    std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    rest = rest.substr(0, q);
    const std::size_t slash = rest.find('/');
    l.bucket = rest.substr(0, slash);
    // The path is what follows the bucket's "/", with no leading slash, as compose_address writes
    // it.
    if (slash != std::string_view::npos) l.path = unescape_part(rest.substr(slash + 1));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        // Each pair needs an "=" and a value percent_decode accepts; any name but endpoint or
        // region refuses the address, e.g. "owner=x".
        if (eq == std::string_view::npos) return std::nullopt;
        const auto value = percent_decode(pair.substr(eq + 1));
        if (!value) return std::nullopt;
        if (pair.substr(0, eq) == "endpoint")
            l.endpoint = *value;
        else if (pair.substr(0, eq) == "region")
            l.region = *value;
        else
            return std::nullopt;
    }
    if (l.bucket.empty()) return std::nullopt;
    return l;
}

}  // namespace

const char* kind_name(RemoteKind kind) {
    switch (kind) {
        case RemoteKind::folder:
            return "folder";
        case RemoteKind::sftp:
            return "sftp";
        case RemoteKind::webdav:
            return "webdav";
        case RemoteKind::s3:
            return "s3";
        case RemoteKind::rclone:
            return "rclone";
    }
    return "folder";
}

std::optional<RemoteKind> kind_named(std::string_view name) {
    for (RemoteKind k : {RemoteKind::folder, RemoteKind::sftp, RemoteKind::webdav, RemoteKind::s3,
                         RemoteKind::rclone})
        if (name == kind_name(k)) return k;
    return std::nullopt;
}

std::variant<std::string, Notice> compose_address(const RemoteLocation& l) {
    switch (l.kind) {
        case RemoteKind::folder:
            // A folder path is written as it is, with no escaping, so "100%" stays.
            if (l.path.empty()) return Notice::error("PathEmpty");
            if (l.path.front() != '/') return Notice::error("PathNotAbsolute", {l.path});
            if (has_control(l.path)) return Notice::error("PathHasControl", {l.path});
            return l.path;
        case RemoteKind::sftp: {
            if (auto bad = check_server_fields(l)) return *bad;
            // "@" is allowed in a user since parsing splits at the last one; "/" is not.
            if (l.user.find_first_of("/") != std::string::npos || has_control(l.user))
                return Notice::error("RemoteUserInvalid", {l.user});
            return std::string(kSftp) + (l.user.empty() ? "" : escape_part(l.user) + "@") +
                   host_and_port(l) + escape_part(l.path);
        }
        case RemoteKind::webdav:
            if (auto bad = check_server_fields(l)) return *bad;
            // The user field plays no part in a WebDAV address.
            return std::string(l.secure ? kWebdavs : kWebdav) + host_and_port(l) +
                   escape_part(l.path);
        case RemoteKind::s3: {
            if (l.bucket.empty()) return Notice::error("BucketEmpty");
            if (!valid_bucket(l.bucket)) return Notice::error("BucketInvalid", {l.bucket});
            std::string path = l.path;
            path.erase(0, path.find_first_not_of('/'));
            if (has_control(path)) return Notice::error("PathHasControl", {l.path});
            path = escape_part(path);
            if (!l.endpoint.empty() && !starts_with(l.endpoint, "http://") &&
                !starts_with(l.endpoint, "https://"))
                return Notice::error("EndpointInvalid", {l.endpoint});
            if (has_control(l.region) || l.region.find(' ') != std::string::npos)
                return Notice::error("RegionInvalid", {l.region});
            std::string address = std::string(kS3) + l.bucket + (path.empty() ? "" : "/" + path);
            char separator = '?';
            if (!l.endpoint.empty())
                address += std::exchange(separator, '&') + std::string("endpoint=") +
                           percent_encode(l.endpoint);
            if (!l.region.empty())
                address += separator + std::string("region=") + percent_encode(l.region);
            return address;
        }
        case RemoteKind::rclone:
            if (l.remote.empty()) return Notice::error("RemoteNameEmpty");
            if (!valid_remote_name(l.remote)) return Notice::error("RemoteNameInvalid", {l.remote});
            if (has_control(l.path)) return Notice::error("PathHasControl", {l.path});
            // The rclone path is neither escaped nor required to be absolute; parsing splits at
            // the first ":", which a valid remote name cannot hold.
            return l.remote + ":" + l.path;
    }
    return Notice::error("RemoteKindUnknown", {kind_name(l.kind)});
}

std::optional<RemoteLocation> parse_address(std::string_view address) {
    // A control byte anywhere refuses the text before the kind is chosen.
    if (address.empty() || has_control(address)) return std::nullopt;
    RemoteLocation l;
    if (address.front() == '/') {
        l.path = address;
        return l;
    }
    if (starts_with(address, kSftp)) {
        l.kind = RemoteKind::sftp;
        return parse_server(address.substr(kSftp.size()), l);
    }
    if (starts_with(address, kWebdav) || starts_with(address, kWebdavs)) {
        l.kind = RemoteKind::webdav;
        l.secure = starts_with(address, kWebdavs);
        auto parsed = parse_server(address.substr(l.secure ? kWebdavs.size() : kWebdav.size()), l);
        if (parsed && !parsed->user.empty())
            return std::nullopt;  // WebDAV users go with the credentials
        return parsed;
    }
    if (starts_with(address, kS3)) return parse_s3(address.substr(kS3.size()));
    const std::size_t colon = address.find(':');
    if (colon == std::string_view::npos || !valid_remote_name(address.substr(0, colon)))
        return std::nullopt;
    // "scheme://" of a kind this page does not know.
    if (starts_with(address.substr(colon + 1), "//")) return std::nullopt;
    l.kind = RemoteKind::rclone;
    l.remote = address.substr(0, colon);
    l.path = address.substr(colon + 1);
    return l;
}

std::string address_of_destination(std::string destination) {
    if (destination.size() > 1 && destination.back() == '/') destination.pop_back();
    return destination;
}

}  // namespace backup
