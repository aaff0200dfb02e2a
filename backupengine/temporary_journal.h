#pragma once
// Temporaries the engine makes outside its pools (restore destinations, the token
// and password files) are noted here before they exist and when they are gone, so
// the next start removes exactly those a kill left behind and never a user's file.
#include <string>

namespace backupengine {

namespace temporary_journal {

// Uses `file` from now on and removes the temporaries it names that are still there
// (regular files with a temporary's name); returns how many. Then starts it afresh.
std::size_t open_and_sweep(const std::string& file);

// No-ops until open_and_sweep has run.
void created(const std::string& path);
void gone(const std::string& path);

}  // namespace temporary_journal

}  // namespace backupengine
