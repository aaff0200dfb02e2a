#pragma once
// Starting the backup engine the way an installation's service manager does: the
// program CDP/FilePathSrv.exe below the program folder, detached, in its own session.
#include <optional>
#include <string>

namespace backup {

inline constexpr const char* kEngineProcessName = "FilePathSrv.exe";

bool engine_running();
// Starts the engine and waits (at most a few seconds) until it runs. An error text,
// or nothing on success.
std::optional<std::string> start_engine(const std::string& program_folder);

}  // namespace backup
