#pragma once
// The Restore page's logic: listings of the two pools, browsing, restoring and purging.
// Runs on the worker thread, like the rest of the page logic.
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/page_link.h"

namespace backup {

struct PageUpdate;
struct Environment;

class RestorePage {
  public:
    // Rows of a listing sent in the first update and in each later one.
    static constexpr std::size_t kFirstRows = 200;
    static constexpr std::size_t kRowsPerUpdate = 2000;

    RestorePage(AgentPort& agent, const Environment& env) : agent_(agent), env_(env) {}

    // Whether `action` is one of this page's links.
    static bool handles(const std::string& action);
    // The listing of the folder shown now, in pieces.
    std::vector<PageUpdate> listing();
    // One of this page's links: its notices, then the page's data.
    std::vector<PageUpdate> act(const PageLink& link);

  private:
    AgentPort& agent_;
    const Environment& env_;
    Pool pool_ = Pool::local;
    std::string dir_;  // empty: the list of protected folders
    std::uint64_t sequence_ = 0;
};

}  // namespace backup
