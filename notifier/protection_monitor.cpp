/*
 * Turns successive engine readings into user notifications plus a tray state and one-line summary.
 * update always runs tell_outages first, runs tell_failed_items and tell_restores only while the
 * engine answers, and runs work_out_state last. The timers and told flags that tell_outages keeps
 * also decide whether work_out_state reports a server outage as pending or failing. Failures are
 * remembered by path, reason and queue so each is told once while it lasts. Restores are tracked
 * by the highest log id seen, so each restore is told once after it ends.
 */
#include "notifier/protection_monitor.h"

#include <algorithm>

namespace notifier {

namespace {

// How many failed items one notification names; the rest are counted.
constexpr std::size_t named_items = 3;

// Only a count of exactly 1 takes the singular, so 0 gives "0 items".
std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string item_line(const failed_item& item) { return item.path + ": " + item.reason; }

// Keeps everything before the last slash: "/r/a" gives "/r" and "/a" gives "/". A path with no
// slash is returned whole.
std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return path;
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The return after the switch is reached only for a value outside the four enumerators, and
// reports it as failing.
const char* state_name(protection_state state) {
    switch (state) {
        case protection_state::protected_files:
            return "protected";
        case protection_state::pending:
            return "pending";
        case protection_state::paused:
            return "paused";
        case protection_state::failing:
            return "failing";
    }
    return "failing";
}

protection_monitor::protection_monitor(std::chrono::seconds outage_grace) : grace_(outage_grace) {}

std::vector<notification> protection_monitor::update(const engine_reading& reading,
                                                     clock::time_point now) {
    std::vector<notification> out;
    // Outages are checked even when the engine is unreachable. Failures and restores are skipped
    // then, so an unreachable reading neither forgets told failures nor moves the restore
    // baseline.
    tell_outages(reading, now, out);
    if (reading.reachable) {
        tell_failed_items(reading, out);
        tell_restores(reading, out);
    }
    // State comes last so it sees remote_down_since_ as tell_outages has just set or cleared it
    // for this reading.
    work_out_state(reading, now);
    return out;
}

void protection_monitor::tell_failed_items(const engine_reading& reading,
                                           std::vector<notification>& out) {
    // fresh points into reading.failed, so it is only valid during this call.
    std::set<failure_key> current;
    std::vector<const failed_item*> fresh;
    for (const failed_item& item : reading.failed) {
        failure_key key{item.path, item.reason, item.queue};
        // A duplicate entry within one reading is counted once.
        if (!current.insert(key).second) continue;
        if (!told_failures_.contains(key)) fresh.push_back(&item);
    }
    // Items that left the list are forgotten: failing again later is news again.
    told_failures_ = std::move(current);
    // No notification is made when nothing is new.
    if (fresh.empty()) return;

    notification n;
    n.urgent = true;
    // With five fresh items the summary is "5 items could not be protected", and the body names
    // the first three in reading order, then "and 2 more".
    if (fresh.size() == 1) {
        n.summary = "A file could not be protected";
        n.body = item_line(*fresh.front());
    } else {
        n.summary = plural(static_cast<std::int64_t>(fresh.size()), "item", "items") +
                    " could not be protected";
        for (std::size_t i = 0; i < fresh.size() && i < named_items; ++i) {
            if (i) n.body += "\n";
            n.body += item_line(*fresh[i]);
        }
        if (fresh.size() > named_items)
            n.body += "\nand " + std::to_string(fresh.size() - named_items) + " more";
    }
    out.push_back(std::move(n));
}

void protection_monitor::tell_outages(const engine_reading& reading, clock::time_point now,
                                      std::vector<notification>& out) {
    if (!reading.reachable) {
        // Later unreachable readings keep the first timestamp, so the grace is measured from the
        // start of the outage.
        if (!engine_down_since_) engine_down_since_ = now;
        // With a 300s grace and the first unreachable reading at 10s, the notice comes with the
        // first reading at or after 310s, and only once per outage.
        if (!told_engine_down_ && now - *engine_down_since_ >= grace_) {
            told_engine_down_ = true;
            out.push_back(
                {"Your files are not being protected",
                 reading.failure.empty() ? "The backup engine does not answer" : reading.failure,
                 true});
        }
        // While the engine is away nothing is known about the server.
        return;
    }
    // The "again" notice follows only an outage that was told, so a shorter outage ends silently.
    if (told_engine_down_)
        out.push_back(
            {"Your files are protected again", "The backup engine answers again.", false});
    engine_down_since_.reset();
    told_engine_down_ = false;

    // The server outage keeps its own timer and flag, independent of the engine's, and uses the
    // same grace.
    if (reading.remote_status == "Unreachable") {
        if (!remote_down_since_) remote_down_since_ = now;
        if (!told_remote_down_ && now - *remote_down_since_ >= grace_) {
            told_remote_down_ = true;
            out.push_back({"The backup server cannot be reached",
                           "Changes are kept in the local backup and copied to the server once "
                           "it can be reached again.",
                           true});
        }
        // Returning here keeps the server timer running until a reading no longer says
        // "Unreachable".
        return;
    }
    if (told_remote_down_)
        out.push_back({"The backup server can be reached again",
                       "Waiting changes are being copied to it.", false});
    remote_down_since_.reset();
    told_remote_down_ = false;
}

void protection_monitor::tell_restores(const engine_reading& reading,
                                       std::vector<notification>& out) {
    // An empty log gives 0.
    std::uint64_t newest = 0;
    for (const restore_entry& entry : reading.restores) newest = std::max(newest, entry.id);
    // Entries present on the first reading are taken as the baseline, not counted: a first log
    // holding id 4 sets the baseline to 4 and tells nothing. A later empty log also resets the
    // baseline to 0.
    if (!newest_restore_seen_ || newest < *newest_restore_seen_) {
        // The first reading, or a log started afresh: from here on.
        newest_restore_seen_ = newest;
        return;
    }
    std::vector<const restore_entry*> fresh;
    for (const restore_entry& entry : reading.restores)
        if (entry.id > *newest_restore_seen_) fresh.push_back(&entry);
    std::sort(fresh.begin(), fresh.end(),
              [](const restore_entry* a, const restore_entry* b) { return a->id < b->id; });
    // Sorting by id makes restored_to_ end as the folder of the highest-id successful entry. The
    // tallies build up over several readings until the restore stops running.
    for (const restore_entry* entry : fresh) {
        (entry->succeeded ? restored_ : not_restored_) += 1;
        if (entry->succeeded) restored_to_ = folder_of(entry->destination);
    }
    newest_restore_seen_ = newest;
    // A restore's files are told together, once it has ended.
    if (reading.restore_running || restored_ + not_restored_ == 0) return;

    // Entries 7 and 9, both succeeded into /r, give "2 files restored to /r". Any failure makes
    // the notice urgent and puts the failed count first.
    notification n;
    if (not_restored_ == 0) {
        n.summary = "Restore finished";
        n.body = plural(restored_, "file", "files") + " restored to " + restored_to_;
    } else {
        n.urgent = true;
        n.summary = "Restore finished with errors";
        n.body = plural(not_restored_, "file", "files") + " could not be restored";
        if (restored_ > 0)
            n.body += "; " + plural(restored_, "file", "files") + " restored to " + restored_to_;
    }
    out.push_back(std::move(n));
    // Clearing the tallies makes the next restore counted from zero.
    restored_ = not_restored_ = 0;
    restored_to_.clear();
}

// The checks run in priority order and the first match wins: unusable pool, failed items, a server
// outage past the grace, a pause, waiting work or a shorter server outage, and then protected.
void protection_monitor::work_out_state(const engine_reading& reading, clock::time_point now) {
    if (!reading.reachable) {
        state_ = protection_state::failing;
        // The engine link's texts are written for users ("The backup engine is not running").
        summary_ = reading.failure.empty() ? "The backup engine does not answer" : reading.failure;
        return;
    }
    // This uses the same grace as the notice, so the state turns failing with the same reading
    // that tells the server outage.
    const bool remote_out_long = remote_down_since_ && now - *remote_down_since_ >= grace_;
    // An empty pool state is not treated as a fault.
    if (!reading.local_pool_state.empty() && reading.local_pool_state != "ready") {
        state_ = protection_state::failing;
        summary_ = "The local backup pool cannot be used: " + reading.local_pool_state;
    } else if (!reading.failed.empty()) {
        state_ = protection_state::failing;
        summary_ = plural(static_cast<std::int64_t>(reading.failed.size()), "item", "items") +
                   " could not be protected";
    } else if (remote_out_long) {
        state_ = protection_state::failing;
        summary_ = "The backup server cannot be reached";
    } else if (reading.local_status == "Paused" || reading.remote_status == "Paused") {
        state_ = protection_state::paused;
        summary_ = reading.local_status == "Paused" ? "Protection is paused"
                                                    : "Copying to the backup server is paused";
    } else if (reading.local_pending > 0 || reading.remote_pending > 0 || remote_down_since_) {
        state_ = protection_state::pending;
        // The larger count is shown, not the sum: 3 local and 1 remote give "Protecting 3
        // changes".
        const std::int64_t waiting = std::max(reading.local_pending, reading.remote_pending);
        summary_ = waiting > 0 ? "Protecting " + plural(waiting, "change", "changes")
                               : "Waiting for the backup server";
    } else {
        state_ = protection_state::protected_files;
        summary_ = "All your files are protected";
    }
}

}  // namespace notifier
