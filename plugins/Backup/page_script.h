#pragma once
// The script that hands one update to the page: Backup.update(page, data, notices, live).
#include <functional>
#include <string>

#include "plugins/Backup/backup_pages.h"

namespace backup {

// `describe` turns a notice into its text (on the GUI thread, from the product's
// messages). Data goes in as the JSON it is; every text is quoted.
std::string update_script(const PageUpdate& update, const std::function<std::string(const Notice&)>& describe);

}  // namespace backup
