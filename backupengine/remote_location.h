#pragma once
// The remote pool's location as the agent sets it (replicate.dst of "Group1Remote"):
// a local folder, or a server reached through rclone:
//   sftp://[user@]host[:port]/path
//   webdav://host[:port]/path, webdavs://host[:port]/path
//   s3://bucket/path?endpoint=<URL>&region=<region>   (both optional, percent-encoded)
//   NAME:path                                         (a remote of the user's rclone
//                                                      configuration)
#include <optional>
#include <string>
#include <string_view>

namespace backupengine {

enum class remote_kind { folder, sftp, webdav, webdavs, s3, named };

struct remote_location {
    remote_kind kind = remote_kind::folder;
    std::string text;  // as given, without a trailing "/"
    std::string host;  // sftp, webdav: host; s3: the bucket; named: the remote's name
    std::string port;
    std::string user;  // from the address (sftp)
    std::string path;  // below the host, bucket or remote; no leading "/" except sftp's
    std::string endpoint, region;
};

// Nothing (with `error` set) for a text that is none of the forms above.
std::optional<remote_location> parse_remote_location(std::string_view destination,
                                                     std::string& error);

// The password-file entry that holds the server's credentials: the host part of the
// address, as the agent names it (between "://" and the next "/").
std::string credentials_id(std::string_view destination);

// One value of an rclone connection string, quoted so that "," ":" and quotes inside
// it cannot end it.
std::string rclone_quoted(std::string_view value);

// The rclone file system (connection string) of a server location, with the user and
// the password as rclone takes it (see rclone_password_is_obscured); the path is the
// pool's root on the server.
// SFTP and WebDAV passwords reach rclone obscured; an S3 secret key as it is.
bool rclone_password_is_obscured(remote_kind kind);
std::string rclone_fs_of(const remote_location& location, const std::string& user,
                         const std::string& obscured_password);

// The same inside rclone's crypt: names and contents encrypted with the obscured pass
// phrase and salt.
std::string rclone_crypt_fs_of(const std::string& underlying_fs, const std::string& obscured_pass,
                               const std::string& obscured_salt);

}  // namespace backupengine
