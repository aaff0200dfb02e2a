/*
 * Turns the agent's destination text into a remote_location and builds rclone connection strings
 * from it. parse_remote_location chooses the kind from a leading '/', the presence of "://" and
 * the scheme. split_authority handles the user, host and port of sftp and webdav, and s3 reads its
 * own bucket and query settings. rclone_fs_of and rclone_crypt_fs_of pass every free-form value
 * through rclone_quoted so it cannot end the string early. credentials_id works on the raw text,
 * independently of parsing.
 */
#include "backupengine/remote_location.h"

#include <cctype>

namespace backupengine {

namespace {
// Decodes "%XX" only when two hex digits follow: "p%20q" gives "p q", while "%zz" and a trailing
// "%4" are kept as they are.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// "[user@]host[:port]" and the path after it.
bool split_authority(std::string_view rest, remote_location& location, std::string& error) {
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    location.path =
        slash == std::string_view::npos ? std::string() : std::string(rest.substr(slash));
    // The last '@' splits, so the user part may itself hold '@'.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        location.user = percent_decoded(authority.substr(0, at));
        authority = authority.substr(at + 1);
    }
    // A ']' anywhere skips port splitting, so colons of a bracketed address are not taken for a
    // port.
    if (std::size_t colon = authority.rfind(':');
        colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        location.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
        // "host:" and "h:port" are both refused here.
        if (location.port.empty() ||
            location.port.find_first_not_of("0123456789") != std::string::npos) {
            error = "the port of the remote location is not a number";
            return false;
        }
    }
    location.host = std::string(authority);
    if (location.host.empty()) {
        error = "the remote location names no host";
        return false;
    }
    return true;
}

// A lone "/" is kept, so the root folder stays "/".
std::string without_trailing_slashes(std::string_view text) {
    while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
    return std::string(text);
}
}  // namespace

std::optional<remote_location> parse_remote_location(std::string_view destination,
                                                     std::string& error) {
    remote_location location;
    location.text = without_trailing_slashes(destination);
    std::string_view text = location.text;
    if (text.empty()) {
        error = "no remote location is set";
        return std::nullopt;
    }
    // Any absolute path is a local folder, with no further checks.
    if (text.front() == '/') {
        location.kind = remote_kind::folder;
        location.path = location.text;
        return location;
    }
    std::size_t scheme_end = text.find("://");
    if (scheme_end == std::string_view::npos) {
        // NAME:path, NAME being a remote of the user's own rclone configuration.
        std::size_t colon = text.find(':');
        // A colon is needed after a non-empty name without '/', '\\' or spaces, so
        // "relative/folder" and ":x" are refused.
        if (colon == 0 || colon == std::string_view::npos ||
            text.substr(0, colon).find_first_of("/\\ ") != std::string_view::npos) {
            error = "not a remote location: " + location.text;
            return std::nullopt;
        }
        location.kind = remote_kind::named;
        location.host = std::string(text.substr(0, colon));
        location.path = std::string(text.substr(colon + 1));
        return location;
    }
    std::string_view scheme = text.substr(0, scheme_end);
    std::string_view rest = text.substr(scheme_end + 3);
    if (scheme == "sftp") {
        location.kind = remote_kind::sftp;
        if (!split_authority(rest, location, error)) return std::nullopt;
        location.path = percent_decoded(location.path);
        // An sftp location without a path means the server's root.
        if (location.path.empty()) location.path = "/";
    } else if (scheme == "webdav" || scheme == "webdavs") {
        location.kind = scheme == "webdav" ? remote_kind::webdav : remote_kind::webdavs;
        if (!split_authority(rest, location, error)) return std::nullopt;
        location.path = percent_decoded(location.path);
    } else if (scheme == "s3") {
        location.kind = remote_kind::s3;
        std::string_view query;
        // Only the first '?' splits, so the bucket and path come from the text before it.
        if (std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
            query = rest.substr(mark + 1);
            rest = rest.substr(0, mark);
        }
        std::size_t slash = rest.find('/');
        location.host = std::string(rest.substr(0, slash));
        location.path =
            slash == std::string_view::npos ? std::string() : percent_decoded(rest.substr(slash));
        if (location.host.empty()) {
            error = "the remote location names no bucket";
            return std::nullopt;
        }
        // Pairs are split on '&'; keys are compared undecoded and values are decoded. A key given
        // twice keeps its last value, and a key without '=' gets an empty value.
        while (!query.empty()) {
            std::size_t amp = query.find('&');
            std::string_view pair = query.substr(0, amp);
            query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
            std::size_t equals = pair.find('=');
            std::string_view key = pair.substr(0, equals);
            std::string value = equals == std::string_view::npos
                                    ? std::string()
                                    : percent_decoded(pair.substr(equals + 1));
            if (key == "endpoint")
                location.endpoint = value;
            else if (key == "region")
                location.region = value;
            else {
                error = "unknown setting of the s3 location: " + std::string(key);
                return std::nullopt;
            }
        }
    } else {
        error = "unsupported kind of remote location: " + std::string(scheme);
        return std::nullopt;
    }
    // A path of the pool never climbs out of the location it names.
    std::string path = "/" + location.path + "/";
    if (path.find("/../") != std::string::npos || path.find("/./") != std::string::npos) {
        error = "the remote location's path may not hold . or ..";
        return std::nullopt;
    }
    return location;
}

std::string credentials_id(std::string_view destination) {
    std::size_t scheme = destination.find("://");
    // Without "://" the whole text is the id, e.g. "mynas:backups/pool".
    if (scheme == std::string_view::npos) return std::string(destination);
    std::size_t start = scheme + 3;
    // The host part ends at the path or, for "s3://bucket?endpoint=...", at the settings.
    std::size_t end = destination.find_first_of("/?", start);
    return std::string(
        destination.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string rclone_quoted(std::string_view value) {
    std::string quoted = "\"";
    for (char c : value) {
        // A quote is doubled, so a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool rclone_password_is_obscured(remote_kind kind) { return kind != remote_kind::s3; }

std::string rclone_fs_of(const remote_location& location, const std::string& user,
                         const std::string& password) {
    auto credentials = [&](const char* user_key, const char* password_key) {
        std::string text;
        // Empty values are left out rather than set to "".
        if (!user.empty()) text += std::string(",") + user_key + "=" + rclone_quoted(user);
        if (!password.empty())
            text += std::string(",") + password_key + "=" + rclone_quoted(password);
        return text;
    };
    // WebDAV and S3 paths are relative to the URL or bucket, so leading slashes go; sftp keeps its
    // absolute path.
    auto trimmed = [](std::string path) {
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        return path;
    };
    switch (location.kind) {
        case remote_kind::sftp:
            // The port needs no quoting, since parsing accepts only digits.
            return ":sftp,host=" + rclone_quoted(location.host) +
                   (location.port.empty() ? "" : ",port=" + location.port) +
                   credentials("user", "pass") + ":" + location.path;
        case remote_kind::webdav:
        case remote_kind::webdavs: {
            std::string url = std::string(location.kind == remote_kind::webdav ? "http" : "https") +
                              "://" + location.host +
                              (location.port.empty() ? "" : ":" + location.port);
            return ":webdav,url=" + rclone_quoted(url) + credentials("user", "pass") + ":" +
                   trimmed(location.path);
        }
        case remote_kind::s3: {
            std::string fs = ":s3,provider=Other";
            fs +=
                user.empty() ? ",env_auth=true" : credentials("access_key_id", "secret_access_key");
            if (!location.endpoint.empty()) fs += ",endpoint=" + rclone_quoted(location.endpoint);
            if (!location.region.empty()) fs += ",region=" + rclone_quoted(location.region);
            fs += ",force_path_style=true";
            // The bucket always ends with '/', so an empty path gives "bucket/".
            return fs + ":" + location.host + "/" + trimmed(location.path);
        }
        case remote_kind::named:
            return location.host + ":" + location.path;
        case remote_kind::folder:
            break;
    }
    return location.path;
}

std::string rclone_crypt_fs_of(const std::string& underlying_fs, const std::string& obscured_pass,
                               const std::string& obscured_salt) {
    // The underlying string is quoted whole, so its own quotes double and its ':' does not end the
    // crypt's remote value; the closing ':' roots the crypt at that remote.
    return ":crypt,remote=" + rclone_quoted(underlying_fs) +
           ",password=" + rclone_quoted(obscured_pass) +
           ",password2=" + rclone_quoted(obscured_salt) +
           ",filename_encryption=standard,directory_name_encryption=true:";
}

}  // namespace backupengine
