/*
 * Implements RecordingAgent by turning every AgentPort call into one line of text: the operation
 * name, followed by its arguments in parentheses, passed to record(). record() stores the line in
 * calls and answers with the outcome scripted for that name, which defaults to success. Reads pair
 * that outcome with the value field the test filled in. changes() later goes over calls and drops
 * every line whose name is in kReads, leaving only the commands.
 */
#include "plugins/Backup/testing/recording_agent.h"

namespace backup::testing {

namespace {

// Gives each protection list the word used in recorded lines; a value outside the three
// enumerators prints "?".
const char* list_name(ProtectionList l) {
    switch (l) {
        case ProtectionList::backup: return "backup";
        case ProtectionList::exclusion: return "exclusion";
        case ProtectionList::scheduled: return "scheduled";
    }
    return "?";
}
const char* pool_name(Pool p) { return p == Pool::local ? "local" : "remote"; }

// Names of the operations that only read. Every other name, test_server and abort_queue included,
// is reported by changes().
const char* const kReads[] = {"status", "threads", "last_replication", "space", "last_events",
                              "list", "directory_status", "listing", "settings"};

}  // namespace

Outcome RecordingAgent::record(const std::string& line) {
    calls.push_back(line);
    // The name is everything before the first '(', so "add(backup,/home/a)" yields "add". A line
    // with no '(' would yield itself whole, because find returns npos and substr then takes the
    // rest.
    const std::string op = line.substr(0, line.find('('));
    const auto it = outcomes.find(op);
    return it == outcomes.end() ? Outcome::success() : it->second;
}

std::vector<std::string> RecordingAgent::changes() const {
    std::vector<std::string> out;
    for (const std::string& c : calls) {
        const std::string op = c.substr(0, c.find('('));
        bool read = false;
        // Linear scan over the nine read names; read stays true once any of them matches.
        for (const char* r : kReads) read = read || op == r;
        if (!read) out.push_back(c);
    }
    return out;
}

Result<StatusRecord> RecordingAgent::status() { return {record("status()"), status_value}; }
Result<std::vector<ThreadRecord>> RecordingAgent::threads() { return {record("threads()"), threads_value}; }
Result<ReplicationRecord> RecordingAgent::last_replication() { return {record("last_replication()"), last_value}; }
Result<SpaceFigures> RecordingAgent::space() { return {record("space()"), space_value}; }
Result<std::string> RecordingAgent::last_events(const std::string& log_path) {
    return {record("last_events(" + log_path + ")"), events_value};
}
Outcome RecordingAgent::initial_backup() { return record("initial_backup()"); }
Outcome RecordingAgent::pause_backup() { return record("pause_backup()"); }
Outcome RecordingAgent::pause_remote() { return record("pause_remote()"); }
Outcome RecordingAgent::resume_remote() { return record("resume_remote()"); }
Outcome RecordingAgent::abort_queue(const std::string& queue) { return record("abort_queue(" + queue + ")"); }
Result<std::string> RecordingAgent::list(ProtectionList which) {
    // lists[which] inserts an empty entry when the test set none, so the answer is then empty
    // text.
    return {record(std::string("list(") + list_name(which) + ")"), lists[which]};
}
Outcome RecordingAgent::add(ProtectionList which, const std::string& path) {
    return record(std::string("add(") + list_name(which) + "," + path + ")");
}
Outcome RecordingAgent::remove(ProtectionList which, const std::string& path) {
    return record(std::string("remove(") + list_name(which) + "," + path + ")");
}
Result<int> RecordingAgent::directory_status(Pool pool, const std::string& path) {
    // The answer is fixed at 1; a test can only make it fail through outcomes["directory_status"].
    return {record(std::string("directory_status(") + pool_name(pool) + "," + path + ")"), 1};
}
Result<std::string> RecordingAgent::listing(Pool pool, const std::string& directory) {
    // Key example: Pool::remote with "/docs" becomes "remote:/docs", the form tests use to fill
    // listings.
    const std::string key = std::string(pool_name(pool)) + ":" + directory;
    return {record("listing(" + key + ")"), listings[key]};
}
Outcome RecordingAgent::restore(Pool pool, const std::string& file, const std::string& destination,
                                std::optional<int> version) {
    // An absent version appears as "newest", e.g. "restore(local,/a.txt,/tmp,newest)".
    return record(std::string("restore(") + pool_name(pool) + "," + file + "," + destination + "," +
                  (version ? std::to_string(*version) : "newest") + ")");
}
Outcome RecordingAgent::restore_deleted(const std::string& directory, const std::string& destination) {
    return record("restore_deleted(" + directory + "," + destination + ")");
}
Outcome RecordingAgent::purge_file(const std::string& path, bool folder) {
    // The bool is spelled out as folder or file, so tests match on words rather than on 1 or 0.
    return record("purge_file(" + path + "," + (folder ? "folder" : "file") + ")");
}
Outcome RecordingAgent::purge_version(const std::string& file, int version) {
    return record("purge_version(" + file + "," + std::to_string(version) + ")");
}
Result<AgentPort::Settings> RecordingAgent::settings() { return {record("settings()"), settings_value}; }
Outcome RecordingAgent::set_remote_location(const std::string& server, const std::string& name) {
    return record("set_remote_location(" + server + "," + name + ")");
}
Outcome RecordingAgent::set_credentials(const std::string& user, const std::string& password) {
    return record("set_credentials(" + user + "," + password + ")");
}
Outcome RecordingAgent::set_pass_phrase(const std::string& phrase) { return record("set_pass_phrase(" + phrase + ")"); }
Outcome RecordingAgent::set_scheduled_backup(bool on) {
    return record(std::string("set_scheduled_backup(") + (on ? "on" : "off") + ")");
}
Outcome RecordingAgent::set_remote_backup(bool on) {
    return record(std::string("set_remote_backup(") + (on ? "on" : "off") + ")");
}
Outcome RecordingAgent::test_server() { return record("test_server()"); }

}  // namespace backup::testing
