#pragma once
// Executes a command whose outcome the user is told: restores and purges. A busy engine
// (result 5101) is tried again up to three times, as every command is; any other
// failure, the engine refusing the command or not running at all, reaches the caller as
// bf::cdp_error instead of ending quietly.
#include "agent/engine/command.h"
#include "agent/engine/engine_link_seams.h"

void execute_reporting(bf::command& cmd, const bf::engine_link_seams& seams);
