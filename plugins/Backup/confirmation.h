#pragma once
// Actions that delete or overwrite run only after the page asked the user. The page's
// confirmation box carries a secret the plug-in gave it when it loaded; a link without
// it (a second launch, a stray link) is turned into that question instead of being run.
#include <optional>
#include <string>

#include "plugins/Backup/notice.h"
#include "plugins/Backup/page_link.h"

namespace backup {

// The question to ask before `link` runs, or nothing when it destroys nothing. A
// restore asks only when its destination exists (it would be replaced).
std::optional<Notice> confirmation_question(const PageLink& link);

// A fresh secret for one page load: 32 hexadecimal digits from the system's random source.
std::string make_page_secret();

}  // namespace backup
