#pragma once
// Reading the engine for the notifier through the agent's command channel, and the
// commands of its menu.
#include <string>

#include "agent/engine/engine_link_seams.h"
#include "notifier/protection_monitor.h"

namespace notifier {

// The replies of <status/>, <failed-items/>, <thread-status/> and <tailfile/> read
// into one reading (marked reachable).
engine_reading reading_from_replies(const std::u16string& status, const std::u16string& failed,
                                    const std::u16string& threads, const std::u16string& log);

// Whether a status reply counts items that could not be protected (an engine that does
// not count them is asked for the list all the same).
bool status_counts_failed_items(const std::u16string& status);

// Asks the engine now. A failure of any exchange gives a reading that is not reachable,
// with the failure's text.
engine_reading read_engine(const bf::engine_link_seams& seams = {});

// Pauses (or resumes) the copies into both pools. Returns an empty text, or why not.
std::string pause_protection(bool pause, const bf::engine_link_seams& seams = {});

}  // namespace notifier
