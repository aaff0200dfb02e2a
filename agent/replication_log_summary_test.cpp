/*
 * Checks the replication log summary against short hand-built logs. It covers which records change
 * the byte total and in what order, which record is named as the last file, and how the event text
 * is laid out.
 */
#include "agent/replication_log_summary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "agent/testing/time_zone.h"

namespace {

class ReplicationLogSummary : public ::testing::Test {
  protected:
    // Each test runs in UTC, so the log times parse to the same keys as `before` on any machine.
    agent_testing::scoped_time_zone zone_{"UTC"};
};

bf::parameters_replication_status record(std::u16string action, std::u16string status,
                                         std::int32_t priority, std::int64_t size,
                                         std::u16string src,
                                         std::u16string when = u"2008-10-15 14:05:00") {
    bf::parameters_replication_status r;
    r.action = std::move(action);
    r.lastStatus = std::move(status);
    r.priority = priority;
    r.size = size;
    r.src = std::move(src);
    r.when = std::move(when);
    return r;
}

// One second before the default record time of 14:05:00, so default records are counted.
const date_time_key before{20081015, 140459};

TEST_F(ReplicationLogSummary, EveryRecordCountsTheFirstIncluded) {
    const std::vector<bf::parameters_replication_status> log = {
        record(u"Copy", u"SUCCESS", 5, 100, u"/r1"), record(u"Copy", u"SUCCESS", 3, 50, u"/r2"),
        record(u"Unlink", u"SUCCESS", 10, 20, u"/r3")};
    std::vector<std::u16string> counted;
    const disk_space_summary s =
        summarise_disk_space(log, before, [&](std::u16string_view src) { counted.emplace_back(src); });
    // 100 + 50 - 20 = 130, and the callback hears the sources newest first.
    EXPECT_EQ(s.bytes, 130);
    EXPECT_TRUE(s.last_file_known);
    // The newest record is an unlink, yet it is named because the log also holds counted copies.
    EXPECT_EQ(s.last_file, u"/r3");
    EXPECT_EQ(s.last_file_size, 20);
    EXPECT_EQ(counted, (std::vector<std::u16string>{u"/r3", u"/r2", u"/r1"}));

    const disk_space_summary one =
        summarise_disk_space({record(u"Copy", u"SUCCESS", 5, 7, u"/only")}, before);
    EXPECT_EQ(one.bytes, 7);
    EXPECT_EQ(one.last_file, u"/only");
}

TEST_F(ReplicationLogSummary, WhatIsNotCounted) {
    struct {
        const char* what;
        bf::parameters_replication_status r;
    } cases[] = {
        {"failed copy", record(u"Copy", u"FAILED", 5, 1, u"/x")},
        {"priority 4", record(u"Copy", u"SUCCESS", 4, 1, u"/x")},
        {"lower-case action", record(u"copy", u"SUCCESS", 5, 1, u"/x")},
        {"unlink of priority 5", record(u"Unlink", u"SUCCESS", 5, 1, u"/x")},
        {"exactly at the time", record(u"Copy", u"SUCCESS", 5, 1, u"/x", u"2008-10-15 14:04:59")},
        {"earlier", record(u"Copy", u"SUCCESS", 5, 1, u"/x", u"2008-10-14 14:05:00")},
        {"no time", record(u"Copy", u"SUCCESS", 5, 1, u"/x", u"")},
        {"incomplete time", record(u"Copy", u"SUCCESS", 5, 1, u"/x", u"2008-10-15")},
    };
    // Each case alone leaves the total at zero: a wrong status, a wrong priority, a lower-case
    // action, a time at or before the cutoff, or a time that does not parse.
    for (const auto& c : cases) {
        EXPECT_EQ(summarise_disk_space({c.r}, before).bytes, 0) << c.what;
    }
    // A copy with a valid time names the newest record even when it is not later.
    const disk_space_summary s = summarise_disk_space(
        {record(u"Copy", u"SUCCESS", 5, 1, u"/old", u"2000-01-01 00:00:00"),
         record(u"Rename", u"SUCCESS", 1, 9, u"/newest")},
        before);
    // The old copy adds nothing, yet its valid time is enough to name the Rename record, which is
    // the newest.
    EXPECT_EQ(s.bytes, 0);
    EXPECT_TRUE(s.last_file_known);
    EXPECT_EQ(s.last_file, u"/newest");
    EXPECT_EQ(s.last_file_size, 9);
    // Unlinks alone leave the last file unknown.
    EXPECT_FALSE(
        summarise_disk_space({record(u"Unlink", u"SUCCESS", 10, 4, u"/u")}, before).last_file_known);
}

TEST_F(ReplicationLogSummary, LastEventTextNewestFirstTheFirstRecordIncluded) {
    const std::vector<bf::parameters_replication_status> log = {
        record(u"Copy", u"SUCCESS", 5, 100, u"/r1", u"w1"),
        record(u"Copy", u"SUCCESS", 3, 50, u"/r2", u"w2"),
        record(u"Unlink", u"SUCCESS", 10, 20, u"/r\"3", u"w3")};
    // A quote inside src is copied as is, not escaped.
    EXPECT_EQ(last_event_text(log),
              u"\"Unlink\",\"10\",\"/r\"3\",\"w3\";\"Copy\",\"3\",\"/r2\",\"w2\";"
              u"\"Copy\",\"5\",\"/r1\",\"w1\";");
    EXPECT_EQ(last_event_text({log[0]}), u"\"Copy\",\"5\",\"/r1\",\"w1\";");
    // An empty log gives an empty text.
    EXPECT_EQ(last_event_text({}), u"");
}

}  // namespace
