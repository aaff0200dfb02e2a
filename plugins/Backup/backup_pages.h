#pragma once
// The Backup product's page logic, without a toolkit: agent answers become page data
// (JSON for the page script), page actions become agent calls. Runs on the worker
// thread that owns the agent.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/engine_extras.h"
#include "plugins/Backup/notice.h"
#include "plugins/Backup/page_link.h"
#include "plugins/Backup/settings_page.h"
#include "plugins/Backup/restore_page.h"
#include "plugins/Backup/space_history.h"

namespace backup {

// Whether the engine answered, as the last reading or the worker's watchdog found it.
enum class EngineState { unknown, answering, stopped, not_answering };

// One update for the page: data for a page view and/or banner notices.
struct PageUpdate {
    std::string page;  // "dashboard", "folders", "restore", "settings"; empty: notices only
    std::string data;  // JSON object; empty when there is nothing new to show
    std::vector<Notice> notices;  // from an action: shown until the user closes them
    std::vector<Notice> live;     // from reading the data: replaced by the next update
    bool more = false;  // further rows of the same listing follow in later updates
    EngineState engine = EngineState::unknown;  // unknown: this update does not tell
    bool done = false;  // the outcome of the page's last action: its button is free again
};

// What the page logic needs of the machine besides the agent.
struct Environment {
    std::function<bool()> engine_running;
    // Starts the engine; an error text, or nothing on success.
    std::function<std::optional<std::string>()> start_engine;
    std::function<std::int64_t()> now;  // seconds since 1970
    std::string event_log_path;          // the engine's replication log
    std::shared_ptr<EngineSettings> engine_settings;  // may be null
    // Hands updates to the page at once while an action goes on (the first rows of a
    // listing, a restore's progress); without it they come with the action's result.
    std::function<void(std::vector<PageUpdate>)> send_now;
    // Engine commands beyond the agent's members; none: the pages show less.
    std::shared_ptr<EngineExtras> extras;
};

class BackupPages {
public:
    static constexpr std::size_t kFirstRows = RestorePage::kFirstRows;
    static constexpr std::size_t kRowsPerUpdate = RestorePage::kRowsPerUpdate;

    BackupPages(AgentPort& agent, Environment env);
    // The restore page keeps a reference to env_.
    BackupPages(const BackupPages&) = delete;
    BackupPages& operator=(const BackupPages&) = delete;

    // The data of `page` as it stands now.
    std::vector<PageUpdate> refresh(const std::string& page);
    // A "click:" link (the text after "click:").
    std::vector<PageUpdate> click(const std::string& rest);
    // A "checkbox:" link.
    std::vector<PageUpdate> checkbox(const std::string& id, bool checked);

    const SpaceHistory& history() const { return history_; }

private:
    PageUpdate dashboard();
    PageUpdate folders();

    std::vector<PageUpdate> act(const PageLink& link);
    // Protected and pending counts from the local pool's listings of the protected
    // folders, for an agent that gives no status record; recounted at most every 5 s.
    struct Counts {
        std::int32_t protected_files = 0, pending_files = 0;
    };
    Counts counted_status();
    // Like run(), but an agent member that is not available is not an error worth a
    // banner when the page reads: the page simply shows less.
    bool read(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices);
    // Runs one agent call; its failure becomes an error notice naming `operation`.
    bool run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices);
    std::optional<Notice> engine_needed();
    // A notice when `path` is already in `list`, or (not for exclusions) inside an item
    // of it: adding it would change nothing.
    std::optional<Notice> already_covered(ProtectionList list, const std::string& path);

    AgentPort& agent_;
    Environment env_;
    SpaceHistory history_;
    RestorePage restore_{agent_, env_};
    Counts counts_;
    std::int64_t counted_at_ = -1;
    SettingsPage settings_page_;
};

}  // namespace backup
