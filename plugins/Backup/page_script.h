#pragma once
// The script that hands one update to the page:
// Backup.update(page, data, notices, live, state), state being {engine, done}.
#include <functional>
#include <map>
#include <string>

#include "plugins/Backup/backup_pages.h"

namespace backup {

// `describe` turns a notice into its text (on the GUI thread, from the product's
// messages). Data goes in as the JSON it is; every text is quoted.
std::string update_script(const PageUpdate& update, const std::function<std::string(const Notice&)>& describe);

// The script that makes the page ask `question` before it sends `action` with `args`.
std::string confirm_script(const std::string& question, const std::string& action,
                           const std::map<std::string, std::string>& args);

}  // namespace backup
