#pragma once
// The settings page's logic: what the page shows of the remote location, credentials,
// local pool, versions kept, encryption and backup options, as the engine holds them,
// and the calls its forms and check boxes make. After every action the page is read
// again, so it shows what the engine took, not what was typed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/engine_settings.h"
#include "plugins/Backup/notice.h"
#include "plugins/Backup/page_link.h"

namespace backup {

struct PageUpdate;
class JsonWriter;

class SettingsPage {
  public:
    // `engine_settings` may be null: the page then shows what the agent tells.
    // `engine_needed`: a notice when the engine is not there to take a change.
    SettingsPage(AgentPort& agent, std::shared_ptr<EngineSettings> engine_settings,
                 std::function<std::optional<Notice>()> engine_needed);

    PageUpdate refresh();
    // False when the action is not the settings page's; otherwise its outcome is in `notices`.
    bool act(const PageLink& link, std::vector<Notice>& notices);
    bool checkbox(const std::string& id, bool checked, std::vector<Notice>& notices);

  private:
    bool run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices);
    bool engine_ready(std::vector<Notice>& notices);
    void save_remote_location(const PageLink& link, std::vector<Notice>& notices);
    void save_local_location(const PageLink& link, std::vector<Notice>& notices);
    void save_versions(const PageLink& link, std::vector<Notice>& notices);
    void save_schedule_time(const PageLink& link, std::vector<Notice>& notices);
    void set_pass_phrase(const PageLink& link, std::vector<Notice>& notices);
    void test_server(std::vector<Notice>& notices);
    void write_remote(JsonWriter& w, const std::string& address);

    AgentPort& agent_;
    std::shared_ptr<EngineSettings> engine_settings_;
    std::function<std::optional<Notice>()> engine_needed_;
    std::uint64_t reads_ = 0;
    // The last server test: "ok", or the step that failed; and the engine's text.
    std::string test_result_, test_detail_;
};

}  // namespace backup
