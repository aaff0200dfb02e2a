/*
 * Checks log-time parsing in a fixed zone with daylight saving, so each expected UTC key shows a
 * one- or two-hour offset. It also checks that timestamp keys take their numbers exactly as
 * written.
 */
#include "agent/log_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "agent/testing/time_zone.h"

namespace {

// Local time of a zone with daylight saving time.
class LogTime : public ::testing::Test {
  protected:
    // Every test runs in Europe/Berlin, so the October times are UTC+2 and the January times are
    // UTC+1.
    agent_testing::scoped_time_zone zone_{"Europe/Berlin"};
};

std::optional<date_time_key> utc_key(std::u16string_view when) {
    const auto seconds = parse_log_time(when);
    if (!seconds) return std::nullopt;
    return date_time_key_of(*seconds);
}

TEST_F(LogTime, BothFormsAndTheTwoDigitYears) {
    struct {
        std::u16string when;
        std::optional<date_time_key> utc;
    } cases[] = {
        {u"10/15/08 14:05:00", date_time_key{20081015, 120500}},  // summer: UTC+2
        {u"2008-10-15 14:05:00", date_time_key{20081015, 120500}},
        {u"10/15/2008 14:05:00", date_time_key{20081015, 120500}},
        {u"2008-01-15 14:05:00", date_time_key{20080115, 130500}},  // winter: UTC+1
        {u"1999-01-01 00:00:00", date_time_key{19981231, 230000}},  // four digits stay
        {u"1/1/99 1:0:0", date_time_key{19990101, 0}},
        {u"1/1/69 1:0:0", date_time_key{20690101, 0}},
        {u"1/1/70 1:0:0", date_time_key{19700101, 0}},
        {u"  2008-10-15   14:05:00 trailing", date_time_key{20081015, 120500}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_key(c.when), c.utc) << std::string(c.when.begin(), c.when.end());
    }
}

TEST_F(LogTime, IncompleteTimesAreNoTimes) {
    // Each of these texts is missing a number, mixes separators, or has a year too large for int,
    // so parsing gives nothing.
    for (std::u16string_view when :
         {u"", u"2008-10-15", u"2008-10-15 14:05", u"10/15/2008 14:05:", u"x", u"2008/10-15 1:2:3",
          u"99999999999-1-1 0:0:0"}) {
        EXPECT_FALSE(parse_log_time(when).has_value()) << std::string(when.begin(), when.end());
    }
}

TEST_F(LogTime, TimestampKeysAsWritten) {
    EXPECT_EQ(timestamp_key(u"10/15/2008 14:05:00"), (date_time_key{20081015, 140500}));
    // Numbers are used as written, with no year pivot: year 3 gives 3*10000 + 1*100 + 2 = 30102.
    EXPECT_EQ(timestamp_key(u"1/2/3 4:5:6"), (date_time_key{30102, 40506}));
    EXPECT_EQ(timestamp_key(u""), (date_time_key{19950731, 210500}));
    EXPECT_FALSE(timestamp_key(u"10/15/2008").has_value());
    // Y-M-D text fails here because timestamp_key only reads "/" as the date separator.
    EXPECT_FALSE(timestamp_key(u"2008-10-15 14:05:00").has_value());
}

TEST_F(LogTime, KeysCompareDateFirst) {
    EXPECT_LT((date_time_key{20081015, 235959}), (date_time_key{20081016, 0}));
    EXPECT_LT((date_time_key{20081015, 1}), (date_time_key{20081015, 2}));
    EXPECT_FALSE((date_time_key{20081015, 2}) < (date_time_key{20081015, 2}));
}

}  // namespace
