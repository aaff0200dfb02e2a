/*
 * Reads a replication log for display as a byte total and as one quoted text of all events. The
 * total counts copies minus unlinks after a cutoff. Both walk the records from the last, the
 * newest, to the first. The total skips any record whose time does not parse, while the event text
 * uses the raw values.
 */
#include "agent/replication_log_summary.h"

#include <optional>

namespace {

std::optional<date_time_key> key_of(const bf::parameters_replication_status& record) {
    const std::optional<std::int64_t> seconds = parse_log_time(record.when);
    if (!seconds) return std::nullopt;
    return date_time_key_of(*seconds);
}

void append_quoted(std::u16string& out, std::u16string_view value, std::u16string_view after) {
    out += u'"';
    out += value;
    out += u'"';
    out += after;
}

std::u16string decimal(std::int32_t value) {
    std::u16string digits;
    // std::to_string yields only ASCII digits and a minus sign, so widening each char gives the
    // same text in UTF-16.
    for (char c : std::to_string(value)) digits += char16_t(c);
    return digits;
}

}  // namespace

disk_space_summary summarise_disk_space(
    const std::vector<bf::parameters_replication_status>& records, const date_time_key& after,
    const std::function<void(std::u16string_view src)>& counted) {
    disk_space_summary summary;
    if (records.empty()) return summary;
    const bf::parameters_replication_status& newest = records.back();
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->lastStatus != u"SUCCESS") continue;
        const bool copy =
            record->action == u"Copy" && (record->priority == 5 || record->priority == 3);
        const bool unlink = record->action == u"Unlink" && record->priority == 10;
        if (!copy && !unlink) continue;
        const std::optional<date_time_key> key = key_of(*record);
        if (!key) continue;
        // The cutoff is strict: a record exactly at `after` is not counted. Unlinks subtract, so
        // the total can go below zero.
        if (after < *key) {
            // A log whose sizes would overflow the sum is not counted past that point.
            std::int64_t changed = 0;
            const bool overflow =
                copy ? __builtin_add_overflow(summary.bytes, record->size, &changed)
                     : __builtin_sub_overflow(summary.bytes, record->size, &changed);
            if (!overflow) {
                summary.bytes = changed;
                if (counted) counted(record->src);
            }
        }
        if (copy) {
            summary.last_file_known = true;
            // The last file is always the newest record, whatever its action. It is set once any
            // successful copy of priority 5 or 3 with a parsable time was seen, even a copy from
            // before the cutoff.
            summary.last_file = newest.src;
            summary.last_file_size = newest.size;
        }
    }
    return summary;
}

std::u16string last_event_text(const std::vector<bf::parameters_replication_status>& records) {
    std::u16string out;
    for (std::size_t i = records.size(); i > 0; --i) {
        const bf::parameters_replication_status& record = records[i - 1];
        append_quoted(out, record.action, u",");
        append_quoted(out, decimal(record.priority), u",");
        append_quoted(out, record.src, u",");
        append_quoted(out, record.when, u";");
    }
    return out;
}
