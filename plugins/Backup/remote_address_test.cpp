/*
 * Round-trips a location of every kind through compose_address, parse_address and the agent's
 * trailing "/", checks the notice and argument named for each unusable field, and lists texts
 * parse_address refuses or reads leniently.
 */
#include "plugins/Backup/remote_address.h"

#include <gtest/gtest.h>

namespace backup {
namespace {

// Each builder sets only its kind's fields and leaves the rest default, which the read-back needs
// because operator== compares every field.
RemoteLocation folder(std::string path) {
    RemoteLocation l;
    l.path = std::move(path);
    return l;
}
RemoteLocation server(RemoteKind kind, std::string user, std::string host, std::string port,
                      std::string path, bool secure = false) {
    RemoteLocation l;
    l.kind = kind;
    l.user = std::move(user);
    l.host = std::move(host);
    l.port = std::move(port);
    l.path = std::move(path);
    l.secure = secure;
    return l;
}
RemoteLocation s3(std::string bucket, std::string path, std::string endpoint, std::string region) {
    RemoteLocation l;
    l.kind = RemoteKind::s3;
    l.bucket = std::move(bucket);
    l.path = std::move(path);
    l.endpoint = std::move(endpoint);
    l.region = std::move(region);
    return l;
}
RemoteLocation rclone(std::string remote, std::string path) {
    RemoteLocation l;
    l.kind = RemoteKind::rclone;
    l.remote = std::move(remote);
    l.path = std::move(path);
    return l;
}

// Every kind: the fields make the address, the address gives the fields back, and so
// does the destination the agent makes of it (the address and a "/").
TEST(RemoteAddress, EveryKindComposesAndReadsBack) {
    // Among the cases: "%" in a folder path stays but in an sftp path becomes "%25"; the user
    // "me@corp" keeps its "@"; "%20" in a WebDAV path becomes "%2520" so it reads back literally;
    // an endpoint's "?" and "&" are encoded so they cannot split the address's own query; rclone
    // paths keep colons, "@" and "%" as written.
    const struct {
        RemoteLocation location;
        std::string address;
    } cases[] = {
        {folder("/srv/backup pool/100%"), "/srv/backup pool/100%"},
        {server(RemoteKind::sftp, "me@corp", "nas.local", "2222", "/srv/my backups/50%x"),
         "sftp://me@corp@nas.local:2222/srv/my backups/50%25x"},
        {server(RemoteKind::sftp, "", "nas", "", "/"), "sftp://nas/"},
        {server(RemoteKind::sftp, "u", "[::1]", "22", "/p"), "sftp://u@[::1]:22/p"},
        {server(RemoteKind::sftp, "", "[fe80::1]", "", "/p q"), "sftp://[fe80::1]/p q"},
        {server(RemoteKind::webdav, "", "dav.example.com", "8443", "/remote.php/dav/files/me",
                true),
         "webdavs://dav.example.com:8443/remote.php/dav/files/me"},
        {server(RemoteKind::webdav, "", "127.0.0.1", "", "/backups/a%20b"),
         "webdav://127.0.0.1/backups/a%2520b"},
        {s3("my-bucket", "laptop/a b", "http://127.0.0.1:9000", "eu-west-1"),
         "s3://my-bucket/laptop/a b?endpoint=http%3A%2F%2F127.0.0.1%3A9000&region=eu-west-1"},
        {s3("bucket", "", "", ""), "s3://bucket"},
        {s3("b.1", "x/100%", "", "us-east-1"), "s3://b.1/x/100%25?region=us-east-1"},
        {s3("b", "", "https://s3.example.com/p?x=1&y=2", ""),
         "s3://b?endpoint=https%3A%2F%2Fs3.example.com%2Fp%3Fx%3D1%26y%3D2"},
        {s3("b", "what?#now", "", ""), "s3://b/what%3F%23now"},
        {server(RemoteKind::sftp, "100%me", "h", "", "/a?b#c"), "sftp://100%25me@h/a%3Fb%23c"},
        {rclone("my remote", "backups/laptop 1"), "my remote:backups/laptop 1"},
        {rclone("b2", ""), "b2:"},
        {rclone("gd", "a:b@c%d"), "gd:a:b@c%d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const auto composed = compose_address(c.location);
        ASSERT_TRUE(std::holds_alternative<std::string>(composed)) << std::get<Notice>(composed).id;
        EXPECT_EQ(std::get<std::string>(composed), c.address);
        EXPECT_EQ(parse_address(c.address), c.location);
        const std::string destination = c.address.back() == '/' ? c.address : c.address + "/";
        EXPECT_EQ(parse_address(address_of_destination(destination)), c.location);
    }
}

TEST(RemoteAddress, FieldsThatCannotBeUsedAreNamed) {
    RemoteLocation relative_sftp = server(RemoteKind::sftp, "", "h", "", "srv");
    RemoteLocation s3_leading = s3("b", "/x", "", "");
    // "h:22" is refused as a host because the port has its own field; "22x", "0", "70000" and "-1"
    // fail the port's digits or range; "-x" cannot start a remote name.
    const struct {
        RemoteLocation location;
        std::string notice, arg;
    } cases[] = {
        {folder(""), "PathEmpty", ""},
        {folder("srv/b"), "PathNotAbsolute", "srv/b"},
        {folder("/a\nb"), "PathHasControl", "/a\nb"},
        {server(RemoteKind::sftp, "", "", "", "/p"), "RemoteHostEmpty", ""},
        {server(RemoteKind::sftp, "", "my host", "", "/p"), "RemoteHostInvalid", "my host"},
        {server(RemoteKind::webdav, "", "h/x", "", "/p"), "RemoteHostInvalid", "h/x"},
        {server(RemoteKind::sftp, "", "h:22", "", "/p"), "RemoteHostInvalid", "h:22"},
        {server(RemoteKind::sftp, "", "h", "22x", "/p"), "RemotePortInvalid", "22x"},
        {server(RemoteKind::sftp, "", "h", "0", "/p"), "RemotePortInvalid", "0"},
        {server(RemoteKind::webdav, "", "h", "70000", "/p"), "RemotePortInvalid", "70000"},
        {server(RemoteKind::webdav, "", "h", "-1", "/p"), "RemotePortInvalid", "-1"},
        {relative_sftp, "RemotePathNotAbsolute", "srv"},
        {server(RemoteKind::sftp, "a/b", "h", "", "/p"), "RemoteUserInvalid", "a/b"},
        {s3("", "x", "", ""), "BucketEmpty", ""},
        {s3("my bucket", "", "", ""), "BucketInvalid", "my bucket"},
        {s3("b", "x\ty", "", ""), "PathHasControl", "x\ty"},
        {s3("b", "", "ftp://h", ""), "EndpointInvalid", "ftp://h"},
        {s3("b", "", "", "eu west"), "RegionInvalid", "eu west"},
        {rclone("", "x"), "RemoteNameEmpty", ""},
        {rclone("-x", "p"), "RemoteNameInvalid", "-x"},
        {rclone("a/b", "p"), "RemoteNameInvalid", "a/b"},
    };
    // Each location must fail with the expected notice id and, where given, first argument; an
    // empty expected argument also matches a notice with no arguments.
    for (const auto& c : cases) {
        const auto composed = compose_address(c.location);
        ASSERT_TRUE(std::holds_alternative<Notice>(composed))
            << c.notice << " " << std::get<std::string>(composed);
        const Notice& n = std::get<Notice>(composed);
        EXPECT_EQ(n.id, c.notice);
        EXPECT_EQ(n.args.empty() ? "" : n.args[0], c.arg) << c.notice;
    }
    // A leading "/" in the bucket's folder is dropped, not refused.
    EXPECT_EQ(std::get<std::string>(compose_address(s3_leading)), "s3://b/x");
}

TEST(RemoteAddress, TextsOfNoKnownFormAreNotTakenApart) {
    for (const char* text :
         {"", "http://h/p", "relative/path", "webdav://u@h/p", "s3://", "s3://b?owner=x",
          "s3://b?endpoint=%zz", "sftp:///p", "-x:p", "a\tb:p"})
        EXPECT_EQ(parse_address(text), std::nullopt) << text;
    // A "%" that starts no escape stays, as the engine reads it.
    const auto lenient = parse_address("sftp://h/a%zz%4");
    ASSERT_TRUE(lenient);
    // "%zz" is not hex and "%4" has one digit, so unescape_part keeps both as written.
    EXPECT_EQ(lenient->path, "/a%zz%4");
    // "/" alone keeps its slash; only a longer text loses a trailing one.
    EXPECT_EQ(address_of_destination("/"), "/");
    EXPECT_EQ(address_of_destination("/srv/pool/"), "/srv/pool");
    EXPECT_EQ(address_of_destination("/srv/pool"), "/srv/pool");
}

}  // namespace
}  // namespace backup
