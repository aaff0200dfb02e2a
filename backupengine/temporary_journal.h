#pragma once
// Temporaries the engine makes (stored copies, restore destinations, the token and
// password files) are noted here before they exist and when they are gone, so the
// next start removes exactly those a kill left behind and never a user's file.
// Each note names the temporary's folder by identity (device, inode): a folder
// replaced since, say by a link to a user's folder, is not the one written to.
// The journal holds only what is outstanding: past a number of lines it is
// rewritten with the outstanding notes to a new file that is flushed and renamed
// into place, so a kill at any moment leaves either the old or the new journal.
#include <cstddef>
#include <string>

namespace backupengine {

namespace temporary_journal {

// Uses `file` from now on and removes the temporaries it names that are still
// there (regular files with a temporary's name, in the folder they were made in);
// returns how many. Then starts it afresh. The journal is rewritten once more than
// `compact_after` lines (and twice the outstanding notes) were written since.
std::size_t open_and_sweep(const std::string& file, std::size_t compact_after = 4096);

// No-ops until open_and_sweep has run.
void created(const std::string& path);
void gone(const std::string& path);
// Whether this run made `path` as a temporary (still there or gone lately), so a
// walk or watcher that meets it knows it is not a user's file.
bool made_by_engine(const std::string& path);

}  // namespace temporary_journal

}  // namespace backupengine
