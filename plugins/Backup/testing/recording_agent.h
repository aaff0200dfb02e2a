/*
 * Declares a scripted AgentPort for unit tests, implemented in recording_agent.cpp. Each override
 * appends a text line naming the operation and its arguments to calls. It returns the outcome
 * looked up by that operation's name, and reads also return the matching *_value, lists or
 * listings field. Tests set those fields before driving the code under test, then compare calls
 * against the expected lines, or use changes() to ignore reads.
 */
#pragma once
// An AgentPort that records every call as a line of text and answers from fields the
// test sets.
#include <map>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"

namespace backup::testing {

class RecordingAgent final : public AgentPort {
public:
    std::vector<std::string> calls;
    // Outcome per operation name (the first word of the recorded line); default ok.
    std::map<std::string, Outcome> outcomes;

    StatusRecord status_value;
    std::vector<ThreadRecord> threads_value;
    ReplicationRecord last_value;
    SpaceFigures space_value;
    std::string events_value;
    // Looked up with operator[], so a list the test never set reads as empty text.
    std::map<ProtectionList, std::string> lists;
    std::map<std::string, std::string> listings;  // "local:/dir" -> listing text
    Settings settings_value;

    Result<StatusRecord> status() override;
    Result<std::vector<ThreadRecord>> threads() override;
    Result<ReplicationRecord> last_replication() override;
    Result<SpaceFigures> space() override;
    Result<std::string> last_events(const std::string& log_path) override;
    Outcome initial_backup() override;
    Outcome pause_backup() override;
    Outcome pause_remote() override;
    Outcome resume_remote() override;
    Outcome abort_queue(const std::string& queue) override;
    Result<std::string> list(ProtectionList which) override;
    Outcome add(ProtectionList which, const std::string& path) override;
    Outcome remove(ProtectionList which, const std::string& path) override;
    // Always answers 1 whatever the path; only the outcome is scripted.
    Result<int> directory_status(Pool pool, const std::string& path) override;
    Result<std::string> listing(Pool pool, const std::string& directory) override;
    // A missing version is recorded as "newest".
    Outcome restore(Pool pool, const std::string& file, const std::string& destination,
                    std::optional<int> version) override;
    Outcome restore_deleted(const std::string& directory, const std::string& destination) override;
    Outcome purge_file(const std::string& path, bool folder) override;
    Outcome purge_version(const std::string& file, int version) override;
    Result<Settings> settings() override;
    Outcome set_remote_location(const std::string& server, const std::string& name) override;
    Outcome set_credentials(const std::string& user, const std::string& password) override;
    Outcome set_pass_phrase(const std::string& phrase) override;
    Outcome set_scheduled_backup(bool on) override;
    Outcome set_remote_backup(bool on) override;
    Outcome test_server() override;

    // Only the calls that change something (reads filtered out).
    std::vector<std::string> changes() const;

private:
    // Appends the line and returns its scripted outcome; every override goes through it.
    Outcome record(const std::string& line);
};

}  // namespace backup::testing
