#pragma once
// The command kinds the agent sends to the engine. Parameter and reply fields are public
// members named after their keys; lists hold the records read from the reply. `strict`
// tells which executor a kind goes through (true: execute_command_strict).
#include <cstdint>
#include <string>
#include <vector>

#include "agent/engine/command.h"
#include "agent/engine/field.h"
#include "agent/engine/records.h"

namespace bf {

// Binds a kind to its table (element name, fields, lists), which lives in commands.cpp.
template <class Kind>
class command_kind : public command {
  protected:
    command_kind();

  private:
    void exchange(pass_direction direction) override;
    void check_reply_to_read(std::u16string_view reply) override;

    // The list elements of the reply text cut while it was checked, one entry per list,
    // until the read pass that follows takes them.
    std::vector<std::vector<std::u16string_view>> cut_;
    std::u16string_view cut_text_;
};

// "dir": a directory listing.
class command_dir final : public command_kind<command_dir> {
  public:
    static constexpr bool strict = false;
    record_text directory{undefined_text};
    record_text restartAfter{undefined_text};
    std::vector<parameters_file> files;  // "file" elements
};

// "replicate": restores.
class command_replicate final : public command_kind<command_replicate> {
  public:
    static constexpr bool strict = false;
    record_text vfs{undefined_text};
    record_text src{undefined_text};
    record_text dst{undefined_text};
    std::int32_t priority{undefined_int};
    record_text restoring{undefined_text};
};

// "synchronize": full initial backup.
class command_synchronize final : public command_kind<command_synchronize> {
  public:
    static constexpr bool strict = false;
    std::int32_t wait{undefined_int};
};

// "synchronize" of one folder.
class command_synchronize_list final : public command_kind<command_synchronize_list> {
  public:
    static constexpr bool strict = false;
    record_text list{undefined_text};
    std::int32_t wait{undefined_int};
};

// "metric": setting a space metric.
class command_metric_set final : public command_kind<command_metric_set>, public parameters_metric {
  public:
    static constexpr bool strict = false;
};

// "metric": reading a space metric (the reply fills the same fields).
class command_metric_get final : public command_kind<command_metric_get>, public parameters_metric {
  public:
    static constexpr bool strict = false;
};

// "rule": changing a selection rule.
class command_rule final : public command_kind<command_rule>, public parameters_rule {
  public:
    static constexpr bool strict = false;
};

// "status": engine status; no attributes are defined when it is sent.
class command_status final : public command_kind<command_status>, public parameters_status {
  public:
    static constexpr bool strict = true;
};

// "tailfile": last log entries; also filled from the local log with read_text.
class command_tailfile final : public command_kind<command_tailfile> {
  public:
    static constexpr bool strict = false;
    record_text path{undefined_text};
    std::vector<parameters_replication_status> replication_statuses;  // "replication-status"
};

// "tray-config": the engine's tray icon.
class command_tray_config final : public command_kind<command_tray_config> {
  public:
    static constexpr bool strict = false;
    std::int32_t disable_launch{undefined_int};  // "disable-launch"
    std::int32_t hide_menu{undefined_int};       // "hide-menu"
    std::int32_t hide_icon{undefined_int};       // "hide-icon"
};

// "retain": number of kept versions.
class command_retain final : public command_kind<command_retain>, public parameters_retain {
  public:
    static constexpr bool strict = false;
};

// "thread-status" with a command: aborting a queue.
class command_thread_control final : public command_kind<command_thread_control> {
  public:
    static constexpr bool strict = false;
    record_text command{undefined_text};
    record_text priority{undefined_text};
};

// "ReplicationThread": pausing backup.
class command_replication_thread final : public command_kind<command_replication_thread>,
                                         public parameters_replication_thread {
  public:
    static constexpr bool strict = false;
};

// "config-set" with the encryption method only.
class command_encryption_method final : public command_kind<command_encryption_method> {
  public:
    static constexpr bool strict = false;
    record_text EncryptionMethod{undefined_text};
};

// "pause": pausing and resuming remote backup.
class command_pause final : public command_kind<command_pause> {
  public:
    static constexpr bool strict = false;
    std::int32_t activate{undefined_int};
};

// "purge-file": purging files and versions.
class command_purge_file final : public command_kind<command_purge_file> {
  public:
    static constexpr bool strict = false;
    record_text filename{undefined_text};
};

// "thread-status" without attributes: thread information.
class command_thread_status final : public command_kind<command_thread_status> {
  public:
    static constexpr bool strict = true;
    std::vector<parameters_thread_status> thread_statuses;  // "thread-status"
};

// "get-database": the configuration snapshot, ten lists.
class command_get_database final : public command_kind<command_get_database> {
  public:
    static constexpr bool strict = true;
    std::vector<parameters_config> config_sets;                      // "config-set"
    std::vector<parameters_action> actions;                          // "action"
    std::vector<parameters_chain> action_chains;                     // "action-chain"
    std::vector<parameters_retain> retains;                          // "retain"
    std::vector<parameters_rule> rules;                              // "rule"
    std::vector<parameters_chain> rule_chains;                       // "rule-chain"
    std::vector<parameters_rule_bind> rule_binds;                    // "rule-bind"
    std::vector<parameters_replication_thread> replication_threads;  // "ReplicationThread"
    std::vector<parameters_metric> metrics;                          // "metric"
    std::vector<parameters_quicksets> quicksets;                     // "quicksets"
};

// "action": changing an action.
class command_action final : public command_kind<command_action>, public parameters_action {
  public:
    static constexpr bool strict = false;
};

// "response" without attributes: the engine's pending credential prompts.
class command_response_query final : public command_kind<command_response_query> {
  public:
    static constexpr bool strict = true;
    record_text username{undefined_text};
    record_text password{undefined_text};
    std::vector<parameters_prompt> prompts;  // "prompt"
};

// "response": answering a credential prompt.
class command_response final : public command_kind<command_response> {
  public:
    static constexpr bool strict = false;
    record_text username{undefined_text};
    record_text password{undefined_text};
};

// "passwordfile": password files for the remote target.
class command_passwordfile final : public command_kind<command_passwordfile> {
  public:
    static constexpr bool strict = false;
    record_text username{undefined_text};
    record_text password{undefined_text};
    record_text idstr{undefined_text};
};

// "test-target": testing the remote server. An error element in the reply fails the
// reply check, so `errors` stays empty after a checked reply.
class command_test_target final : public command_kind<command_test_target> {
  public:
    static constexpr bool strict = true;
    record_text target{undefined_text};
    std::vector<parameters_error> errors;  // "error"
};

// "rule-bind": binding a rule to an action.
class command_rule_bind final : public command_kind<command_rule_bind>,
                                public parameters_rule_bind {
  public:
    static constexpr bool strict = false;
};

// "config-set": global engine settings.
class command_config_set final : public command_kind<command_config_set>, public parameters_config {
  public:
    static constexpr bool strict = false;
};

}  // namespace bf

namespace bf {
// Every kind's table and exchange routine are instantiated in commands.cpp.
extern template class command_kind<command_dir>;
extern template class command_kind<command_replicate>;
extern template class command_kind<command_synchronize>;
extern template class command_kind<command_synchronize_list>;
extern template class command_kind<command_metric_set>;
extern template class command_kind<command_metric_get>;
extern template class command_kind<command_rule>;
extern template class command_kind<command_status>;
extern template class command_kind<command_tailfile>;
extern template class command_kind<command_tray_config>;
extern template class command_kind<command_retain>;
extern template class command_kind<command_thread_control>;
extern template class command_kind<command_replication_thread>;
extern template class command_kind<command_encryption_method>;
extern template class command_kind<command_pause>;
extern template class command_kind<command_purge_file>;
extern template class command_kind<command_thread_status>;
extern template class command_kind<command_get_database>;
extern template class command_kind<command_action>;
extern template class command_kind<command_response_query>;
extern template class command_kind<command_response>;
extern template class command_kind<command_passwordfile>;
extern template class command_kind<command_test_target>;
extern template class command_kind<command_rule_bind>;
extern template class command_kind<command_config_set>;
}  // namespace bf
