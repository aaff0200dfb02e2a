#pragma once
// The Restore page's logic: listings of the two pools, browsing and searching, restoring
// files, chosen entries and whole folders (also as they were at a moment), and purging.
// Runs on the worker thread, like the rest of the page logic. Nothing is written over a
// file that is there unless the link says the user agreed ("overwrite=1"); the page
// gets a question instead.
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/notice.h"
#include "plugins/Backup/page_link.h"

namespace backup {

struct PageUpdate;
struct Environment;

class RestorePage {
  public:
    // Rows of a listing sent in the first update and in each later one.
    static constexpr std::size_t kFirstRows = 200;
    static constexpr std::size_t kRowsPerUpdate = 2000;
    // Entries a search looks at, so a huge tree cannot hold the worker for long.
    static constexpr std::size_t kSearchLimit = 20000;

    RestorePage(AgentPort& agent, const Environment& env) : agent_(agent), env_(env) {}

    // Whether `action` is one of this page's links.
    static bool handles(const std::string& action);
    // The listing of the folder shown now (or of the search in it), in pieces.
    std::vector<PageUpdate> listing();
    // One of this page's links: its updates (questions, progress, notices, then the
    // page's data). Where the environment sends at once, they went out that way.
    std::vector<PageUpdate> act(const PageLink& link);

  private:
    void list_into(std::vector<PageUpdate>& out);
    void restore_items(const PageLink& link, std::vector<PageUpdate>& out,
                       std::vector<Notice>& notices, bool& relist);
    // A question for the page: the link again with `consent` set once the user says yes.
    void ask(std::vector<PageUpdate>& out, const PageLink& link, const char* consent,
             const char* what, std::vector<std::string> files, std::size_t total);
    void emit(std::vector<PageUpdate>& out, PageUpdate update) const;
    static bool run(const Outcome& outcome, const std::string& operation,
                    std::vector<Notice>& notices);

    AgentPort& agent_;
    const Environment& env_;
    Pool pool_ = Pool::local;
    std::string dir_;     // empty: the list of protected folders
    std::string search_;  // a name part searched for below dir_; empty: dir_'s own entries
    std::uint64_t sequence_ = 0;
};

}  // namespace backup
