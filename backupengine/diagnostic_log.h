#pragma once
// The engine's diagnostics: one line per write to standard error, which a detached
// engine sends to its log file. That file is kept to a size: past its limit it is
// moved aside and a fresh one takes its place, so it never grows without bound.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace backupengine {

// Writes "FilePathSrv: <line>" in one write, control characters escaped, so no
// name can split or forge a line.
void diagnostic(std::string_view line);

// From now on, once standard error is `file` and a line has taken it past
// `limit_bytes`, the file is moved to "<file>.1" (replacing an older one) and a
// fresh `file` becomes standard error. Standard error that is not `file` (a
// foreground engine) is never moved.
void rotate_diagnostics(const std::filesystem::path& file, std::int64_t limit_bytes);

}  // namespace backupengine
