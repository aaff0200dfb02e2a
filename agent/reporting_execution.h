#pragma once
// Executes every command the agent sends: a failure is never mistaken for success. A
// busy engine (result 5101) is tried again up to three times; any other failure, the
// engine refusing the command (its "result:msg" text) or not being reached at all
// (bf::engine_unreachable), reaches the caller instead of ending quietly.
#include "agent/engine/command.h"
#include "agent/engine/engine_link_seams.h"

void execute_reporting(bf::command& cmd, const bf::engine_link_seams& seams);
