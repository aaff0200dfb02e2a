#pragma once
// The settings page's logic: what the page shows of the remote location, credentials,
// encryption and backup options, and the agent calls its forms and check boxes make.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/notice.h"
#include "plugins/Backup/page_link.h"

namespace backup {

struct PageUpdate;

class SettingsPage {
  public:
    // `engine_needed`: a notice when the engine is not there to take a change.
    SettingsPage(AgentPort& agent, std::function<std::optional<Notice>()> engine_needed);

    PageUpdate refresh();
    // False when the action is not the settings page's; otherwise its outcome is in `notices`.
    bool act(const PageLink& link, std::vector<Notice>& notices);
    bool checkbox(const std::string& id, bool checked, std::vector<Notice>& notices);

  private:
    bool run(const Outcome& outcome, const std::string& operation, std::vector<Notice>& notices);
    bool engine_ready(std::vector<Notice>& notices);

    AgentPort& agent_;
    std::function<std::optional<Notice>()> engine_needed_;
};

}  // namespace backup
