#pragma once
// The remote backup location as the user fills it in (a kind and its fields) and as the
// engine takes it: one server address text.
//   folder   /path/to/folder
//   sftp     sftp://[user@]host[:port]/path
//   webdav   webdav://host[:port]/path, webdavs://host[:port]/path
//   s3       s3://bucket[/path][?endpoint=<URL>][&region=<region>]  (values percent-encoded)
//   rclone   NAME:path  (a remote of the user's own rclone configuration)
// In the user names and paths of sftp, webdav and s3 addresses a "%", "?" and "#" are
// written as %XX: the engine decodes %XX there.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "plugins/Backup/notice.h"

namespace backup {

enum class RemoteKind { folder, sftp, webdav, s3, rclone };

struct RemoteLocation {
    RemoteKind kind = RemoteKind::folder;
    std::string path;  // the folder; the folder on the server; the folder in the bucket or remote
    std::string host;  // sftp, webdav
    std::string port;  // sftp, webdav; empty: the protocol's own
    std::string user;  // sftp: the user the address names (may be empty)
    bool secure = false;           // webdav over TLS (webdavs://)
    std::string bucket;            // s3
    std::string endpoint, region;  // s3, optional
    std::string remote;            // rclone: the remote's name

    friend bool operator==(const RemoteLocation&, const RemoteLocation&) = default;
};

const char* kind_name(RemoteKind kind);
std::optional<RemoteKind> kind_named(std::string_view name);

// The server address for `location`, or the notice that names the first field that
// cannot be used.
std::variant<std::string, Notice> compose_address(const RemoteLocation& location);

// The fields of an address in one of the forms above; nothing for any other text.
std::optional<RemoteLocation> parse_address(std::string_view address);

// The server address a remote destination was made from: the agent adds one "/" to an
// address that does not end in one, so one is taken off (not from "/" itself). An
// rclone remote's "NAME:/" thus reads back as "NAME:".
std::string address_of_destination(std::string destination);

}  // namespace backup
