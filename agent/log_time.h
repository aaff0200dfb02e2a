#pragma once
// Times of the replication log: the local "when" of a record and the caller's UTC
// timestamp, compared as calendar keys (date, then time of day).
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

struct date_time_key {
    std::int64_t date = 0;  // year * 10000 + month * 100 + day
    std::int64_t time = 0;  // hour * 10000 + minute * 100 + second
    friend auto operator<=>(const date_time_key&, const date_time_key&) = default;
};

// Seconds since 1970 of a record's local time, written "M/D/Y h:m:s" (with a "/") or
// "Y-M-D h:m:s". Years 0 to 99 are 1970 to 2069; other years stay as written. Empty when
// the text is empty, lacks one of the six numbers, or names a time that cannot be
// converted.
std::optional<std::int64_t> parse_log_time(std::u16string_view when);

// The UTC calendar key of seconds since 1970; empty when they cannot be converted.
std::optional<date_time_key> date_time_key_of(std::int64_t seconds);

// The key of a timestamp argument "M/D/Y h:m:s", numbers as written (no time zone, no
// two-digit years); the empty text stands for 7/31/1995 21:05:00. Empty when a non-empty
// text lacks one of the six numbers.
std::optional<date_time_key> timestamp_key(std::u16string_view stamp);
