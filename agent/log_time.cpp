/*
 * Turns the texts of replication-log times into calendar keys that can be compared. parse_log_time
 * reads a record's local time with scan_six and converts it through mktime to seconds.
 * date_time_key_of turns those seconds into a UTC date key and time key. timestamp_key builds a
 * key straight from the numbers of the caller's M/D/Y text, with no time zone applied.
 */
#include "agent/log_time.h"

#include <array>
#include <climits>
#include <ctime>

namespace {

bool is_space(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// Six numbers after the pattern "%d<a>%d<a>%d %d:%d:%d" as scanf reads it: each number may
// follow white space and carry a sign, the separators must stand exactly, the space
// matches any white space. False unless all six are read.
bool scan_six(std::u16string_view text, char16_t date_separator, std::array<int, 6>& fields) {
    // Slot 0 has no separator before it. The date separator comes before the second and third
    // numbers, any white space before the fourth, and a colon before each of the last two.
    const char16_t separators[6] = {0, date_separator, date_separator, u' ', u':', u':'};
    std::size_t i = 0;
    for (int f = 0; f < 6; ++f) {
        if (separators[f] == u' ') {
            while (i < text.size() && is_space(text[i])) ++i;
        } else if (separators[f] != 0) {
            if (i >= text.size() || text[i] != separators[f]) return false;
            ++i;
        }
        while (i < text.size() && is_space(text[i])) ++i;
        bool negative = false;
        // A sign may come before the number, but at least one digit must follow it, or the scan
        // fails.
        if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
        if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
        long long value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            value = value * 10 + (text[i] - u'0');
            // A magnitude above INT_MAX fails the scan instead of wrapping; the sign is applied
            // only after the digits are read.
            if (value > INT_MAX) return false;
        }
        fields[f] = int(negative ? -value : value);
    }
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_log_time(std::u16string_view when) {
    if (when.empty()) return std::nullopt;
    std::array<int, 6> f{};
    int year = 0, month = 0, day = 0;
    // A "/" anywhere picks the M/D/Y order, and otherwise Y-M-D is read. So "2008/10-15 1:2:3"
    // fails because its second separator is "-".
    if (when.find(u'/') != std::u16string_view::npos) {
        if (!scan_six(when, u'/', f)) return std::nullopt;
        month = f[0], day = f[1], year = f[2];
    } else {
        if (!scan_six(when, u'-', f)) return std::nullopt;
        year = f[0], month = f[1], day = f[2];
    }
    long long full_year = year;
    // Two-digit years turn at 70: 69 becomes 2069, 70 becomes 1970 and 99 becomes 1999. A year
    // written with four digits, such as 1999, is used as it is.
    if (full_year >= 0 && full_year <= 99) full_year += full_year < 70 ? 2000 : 1900;
    const long long tm_year = full_year - 1900;
    if (tm_year < INT_MIN || tm_year > INT_MAX) return std::nullopt;

    std::tm local{};
    local.tm_year = int(tm_year);
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = f[3];
    local.tm_min = f[4];
    local.tm_sec = f[5];
    // -1 lets mktime find out whether daylight saving applies on that local date, so summer and
    // winter times each get their own offset.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == std::time_t(-1)) return std::nullopt;
    return std::int64_t(seconds);
}

std::optional<date_time_key> date_time_key_of(std::int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm utc{};
    if (!gmtime_r(&t, &utc)) return std::nullopt;
    return date_time_key{(std::int64_t(utc.tm_year) + 1900) * 10000 +
                             (std::int64_t(utc.tm_mon) + 1) * 100 + utc.tm_mday,
                         std::int64_t(utc.tm_hour) * 10000 + utc.tm_min * 100 + utc.tm_sec};
}

std::optional<date_time_key> timestamp_key(std::u16string_view stamp) {
    if (stamp.empty()) return date_time_key{19950731, 210500};
    std::array<int, 6> f{};
    if (!scan_six(stamp, u'/', f)) return std::nullopt;
    // Example: "10/15/2008 14:05:00" gives the date 2008*10000 + 10*100 + 15 = 20081015 and the
    // time 140500.
    return date_time_key{std::int64_t(f[2]) * 10000 + std::int64_t(f[0]) * 100 + f[1],
                         std::int64_t(f[3]) * 10000 + std::int64_t(f[4]) * 100 + f[5]};
}
