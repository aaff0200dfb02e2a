#pragma once
// The user's private folder for local sockets and named objects.
#include <filesystem>

namespace platform::ipc {

// $XDG_RUNTIME_DIR/quorvex (when that is an absolute path), else $QUORVEX_HOME/run
// (said once on stderr): created 0700 when missing, and
// refused (std::system_error) unless it is a real folder (no link) owned by the user
// and closed to everyone else.
std::filesystem::path user_runtime_folder();

// The same checks on a given folder (created 0700 when missing).
void ensure_private_folder(const std::filesystem::path& folder);

}  // namespace platform::ipc
