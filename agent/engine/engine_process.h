#pragma once
// Supervision of the engine process FilePathSrv.exe.
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/engine_link_seams.h"

// Whether a process whose executable has this base name runs (case-insensitive).
bool IsProcessRunning(std::u16string_view executable_name);

// Starts (start true) or stops the engine. True when at the end the engine runs
// (start) or no longer runs (stop). Starting waits for the engine to appear (five
// checks 5 s apart) and then lets it settle for 10 s; the waits go through
// seams.sleep. Stopping kills every engine and waits (up to 5 s) until they are gone.
bool CDPProcessInstance(bool start, const bf::engine_link_seams& seams = {});

// Starts arguments[0] with the argument vector (no shell, no command line splitting).
bool ExecuteCommand(const std::vector<std::u16string>& arguments);

namespace bf {
// The engine's executable: <program folder>/CDP/FilePathSrv.exe.
std::filesystem::path engine_executable(const engine_link_seams& seams);
// seams.sleep, or a real pause.
void pause_for(const engine_link_seams& seams, std::chrono::milliseconds duration);
}  // namespace bf
