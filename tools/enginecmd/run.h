#pragma once
// enginecmd TEXT: sends one command text to the engine and prints the reply.
#include <ostream>
#include <string>

#include "agent/engine/engine_link_seams.h"

namespace enginecmd {

// The reply text (UTF-8) goes to `out`, a failure's text to `err`. Returns the exit
// code: 0, 1 for an engine or channel failure, 2 for a usage error.
int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
        const bf::engine_link_seams& seams = {});

}  // namespace enginecmd
