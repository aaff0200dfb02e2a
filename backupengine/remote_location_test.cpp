/*
 * Checks the parser and string builders against fixed texts: one table maps each supported form to
 * its rclone string and credentials id, one list gives texts that must be refused, and one case
 * shows quoting and crypt nesting.
 */
#include "backupengine/remote_location.h"

#include <gtest/gtest.h>

namespace backupengine {
namespace {

TEST(RemoteLocation, EachFormGivesItsRcloneFileSystem) {
    struct Case {
        const char* destination;
        const char* fs;  // with user "u" and obscured password "OBS"
        const char* credentials_id;
    };
    // The webdavs case shows that only '/' is trimmed from the end: the trailing backslash stays
    // in the path.
    const Case cases[] = {
        {"sftp://backup.example/srv/pool/",
         R"(:sftp,host="backup.example",user="u",pass="OBS":/srv/pool)", "backup.example"},
        {"sftp://ann@10.0.0.2:2022/p%20q",
         R"(:sftp,host="10.0.0.2",port=2022,user="ann",pass="OBS":/p q)", "ann@10.0.0.2:2022"},
        {"sftp://host", R"(:sftp,host="host",user="u",pass="OBS":/)", "host"},
        {"webdav://nas:8080/dav/pool",
         R"(:webdav,url="http://nas:8080",user="u",pass="OBS":dav/pool)", "nas:8080"},
        {"webdavs://cloud.example/remote.php/webdav\\",
         R"(:webdav,url="https://cloud.example",user="u",pass="OBS":remote.php/webdav\)",
         "cloud.example"},
        {"s3://bucket/pool?endpoint=http%3A%2F%2F127.0.0.1%3A4569&region=eu-west-1",
         R"(:s3,provider=Other,access_key_id="u",secret_access_key="OBS",endpoint="http://127.0.0.1:4569",region="eu-west-1",force_path_style=true:bucket/pool)",
         "bucket"},
        {"s3://bucket?endpoint=http%3A%2F%2Fs3.local",
         R"(:s3,provider=Other,access_key_id="u",secret_access_key="OBS",endpoint="http://s3.local",force_path_style=true:bucket/)",
         "bucket"},
        {"mynas:backups/pool", "mynas:backups/pool", "mynas:backups/pool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        std::string error;
        auto location = parse_remote_location(c.destination, error);
        ASSERT_TRUE(location) << error;
        // A user in the address wins; the others get "u", so the second sftp case yields
        // user="ann".
        std::string user = location->user.empty() ? "u" : location->user;
        EXPECT_EQ(rclone_fs_of(*location, user, "OBS"), c.fs);
        EXPECT_EQ(credentials_id(c.destination), c.credentials_id);
    }
}

TEST(RemoteLocation, FoldersStayFoldersAndOtherTextsAreRefused) {
    std::string error;
    auto folder = parse_remote_location("/mnt/nas/pool/", error);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->kind, remote_kind::folder);
    EXPECT_EQ(folder->path, "/mnt/nas/pool");
    // Each is refused for its own reason: empty, unsupported scheme (http, ftp), no host, a
    // non-numeric port, "..", an unknown s3 setting, and no "NAME:" prefix.
    for (const char* refused :
         {"", "http://backup.example/", "ftp://h/p", "sftp:///p", "sftp://h:port/p",
          "sftp://h/a/../b", "s3://b/p?acl=public", "relative/folder"}) {
        SCOPED_TRACE(refused);
        error.clear();
        EXPECT_FALSE(parse_remote_location(refused, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(RemoteLocation, QuotedValuesCannotEndEarly) {
    EXPECT_EQ(rclone_quoted(R"(a"b,c:d)"), R"("a""b,c:d")");
    // The inner quotes of the nested string come out doubled.
    EXPECT_EQ(
        rclone_crypt_fs_of(R"(:sftp,host="h":/p)", "P", "S"),
        R"(:crypt,remote=":sftp,host=""h"":/p",password="P",password2="S",filename_encryption=standard,directory_name_encryption=true:)");
}

}  // namespace
}  // namespace backupengine
