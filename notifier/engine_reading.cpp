/*
 * Asks the engine through the agent's command channel and turns its replies into an
 * engine_reading. read_engine sends four queries in a fixed order and hands the replies to
 * reading_from_replies. The failed-items query is skipped only when status_counts_failed_items
 * says the status counts none. Any exchange that throws is caught, and its text goes into the
 * reading instead. pause_protection sends the throttle change and then the pause switch, and gives
 * back the failure text, if any, instead of throwing.
 */
#include "notifier/engine_reading.h"

#include <cstdlib>
#include <exception>

#include "agent/engine/attribute_escapes.h"
#include "agent/engine/exceptions.h"
#include "agent/engine/parsers.h"
#include "platform/text/text.h"
#include "tools/enginecmd/raw_command.h"

namespace notifier {

namespace {

// Gets the attribute, undoes its escapes and converts it to UTF-8, e.g. path "/home/u/a%3Db.doc"
// gives "/home/u/a=b.doc".
std::string attribute(std::u16string_view element, std::u16string_view key) {
    return platform::text::utf16_to_utf8(
        bf::decode_attribute_value(bf::get_attribute(element, key)));
}

std::int64_t number(std::u16string_view element, std::u16string_view key) {
    // Read in base 10; text that does not start with a number gives 0, e.g. "12" gives 12.
    return std::strtoll(attribute(element, key).c_str(), nullptr, 10);
}

std::u16string ask(const char16_t* text, const bf::engine_link_seams& seams) {
    enginecmd::raw_command command(text);
    // Runs the command in strict mode; exceptions from the exchange reach the catch blocks of the
    // callers.
    enginecmd::execute_command_strict(command, seams);
    return command.reply_text();
}

}  // namespace

engine_reading reading_from_replies(const std::u16string& status, const std::u16string& failed,
                                    const std::u16string& threads, const std::u16string& log) {
    engine_reading r;
    r.reachable = true;
    // If a reply held several status elements, the last one would win.
    for (const auto& element : bf::find_elements(status, u"status")) {
        r.local_status = attribute(element, u"LocalStatus");
        r.remote_status = attribute(element, u"RemoteStatus");
        r.local_pending = number(element, u"LocalPending");
        r.remote_pending = number(element, u"RemotePending");
        r.local_pool_state = attribute(element, u"LocalPoolState");
    }
    for (const auto& element : bf::find_elements(failed, u"failed-item"))
        r.failed.push_back({attribute(element, u"queue"), attribute(element, u"reason"),
                            attribute(element, u"path")});
    // restore_running is only set when a thread named exactly "Restore" is listed; "Running" is
    // the only status that counts as running.
    for (const auto& element : bf::find_elements(threads, u"thread-status"))
        if (attribute(element, u"name") == "Restore")
            r.restore_running = attribute(element, u"status") == "Running";
    for (const auto& element : bf::find_elements(log, u"replication-status")) {
        // Restores are the log's priority 9 copies.
        if (attribute(element, u"priority") != "9" || attribute(element, u"action") != "Copy")
            continue;
        // Entries are kept in log order; only a lastStatus of exactly "SUCCESS" counts as
        // succeeded.
        r.restores.push_back({static_cast<std::uint64_t>(number(element, u"id")),
                              attribute(element, u"lastStatus") == "SUCCESS",
                              attribute(element, u"dst")});
    }
    return r;
}

bool status_counts_failed_items(const std::u16string& status) {
    const auto elements = bf::find_elements(status, u"status");
    // No status element at all means the list is asked for anyway.
    if (elements.empty()) return true;
    const std::string counted = attribute(elements.front(), u"FailedItems");
    // An absent FailedItems gives true; "0" gives false and "3" gives true. Text that is not a
    // number parses as 0 and gives false.
    return counted.empty() || number(elements.front(), u"FailedItems") != 0;
}

engine_reading read_engine(const bf::engine_link_seams& seams) {
    try {
        // The log before the restore thread: entries read while no restore runs any more
        // belong to restores that have ended, so none is told half done.
        const std::u16string log = ask(u"<tailfile/>", seams);
        const std::u16string threads = ask(u"<thread-status/>", seams);
        const std::u16string status = ask(u"<status/>", seams);
        const std::u16string failed =
            status_counts_failed_items(status) ? ask(u"<failed-items/>", seams) : std::u16string();
        return reading_from_replies(status, failed, threads, log);
    } catch (const bf::cdp_error& error) {
        engine_reading r;
        r.failure = bf::user_text(error);
        return r;
    } catch (const std::exception& error) {
        engine_reading r;
        r.failure = error.what();
        return r;
    }
}

std::string pause_protection(bool pause, const bf::engine_link_seams& seams) {
    try {
        // An empty throttle lifts the local queue's limit; 0 stops it.
        ask(pause ? u"<ReplicationThread priority=\"5\" throttle.kbs=\"0\"/>"
                  : u"<ReplicationThread priority=\"5\" throttle.kbs=\"\"/>",
            seams);
        // The throttle is changed before the pause switch is sent; if the throttle exchange
        // throws, the pause is not sent.
        ask(pause ? u"<pause activate=\"1\"/>" : u"<pause activate=\"0\"/>", seams);
        return {};
    } catch (const bf::cdp_error& error) {
        return bf::user_text(error);
    } catch (const std::exception& error) {
        return error.what();
    }
}

}  // namespace notifier
