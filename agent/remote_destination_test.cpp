#include "agent/remote_destination.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteDestination, HostPartOfAnAddress) {
    EXPECT_EQ(url_host(u"http://backup.example.com:8080/pools/a"), u"backup.example.com:8080");
    EXPECT_EQ(url_host(u"https://host"), u"host");
    // The "?" ends the host even though the settings after it hold an encoded URL.
    EXPECT_EQ(url_host(u"s3://bucket?endpoint=http%3A%2F%2Fs3.local"), u"bucket");
    EXPECT_EQ(url_host(u"/srv/remote"), u"/srv/remote");
    EXPECT_EQ(url_host(u""), u"");
}

TEST(RemoteDestination, OneSlashAfterTheServerAddress) {
    EXPECT_EQ(remote_destination(u"/srv/remote"), u"/srv/remote/");
    EXPECT_EQ(remote_destination(u"/srv/remote/"), u"/srv/remote/");
    EXPECT_EQ(remote_destination(u"http://host/pool"), u"http://host/pool/");
}

TEST(RemoteDestination, SplitsServerAddressAndBackupName) {
    struct Case {
        std::u16string destination;
        std::u16string server_address;
        std::u16string backup_name;
    };
    const Case cases[] = {
        {u"/srv/remote/", u"/srv/remote/", u""},
        {u"http://host/pool/backup-Daily", u"host/pool", u"backup-Daily"},
        {u"http://user@host/backup-Daily", u"host", u"backup-Daily"},
        {u"http://host/pool", u"host/pool", u""},
    };
    for (const auto& c : cases) {
        const auto split = split_remote_destination(c.destination);
        EXPECT_EQ(split.server_address, c.server_address);
        EXPECT_EQ(split.backup_name, c.backup_name);
    }
}

}  // namespace
