/*
 * Makes a random access token, writes it into a shortcut file below the given application data
 * folder, and builds the request path that carries it. The shortcut is first written to a uniquely
 * named temporary that is noted in the temporary journal before it exists and noted gone
 * afterwards, so a kill in between leaves a note for the next sweep, and a rename puts the whole
 * file in place at once.
 */
#include "backupengine/token_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

#include "backupengine/pool_naming.h"
#include "backupengine/stored_copy.h"
#include "backupengine/temporary_journal.h"

namespace backupengine {

std::string make_access_token() {
    std::random_device source;
    std::uniform_int_distribution<unsigned> digit(0, 15);
    std::string token;
    // Each of the 16 draws picks one of 16 digits, so the token carries 64 random bits.
    for (int i = 0; i < 16; ++i) token += "0123456789abcdef"[digit(source)];
    return token;
}

std::filesystem::path write_token_file(const std::filesystem::path& common_app_data,
                                       const std::string& token, int port) {
    std::filesystem::path folder = common_app_data / "Quorvex" / "Engine";
    std::error_code error;
    // A failure is not reported here; if the folder is missing, the open below fails and the
    // function throws.
    std::filesystem::create_directories(folder, error);
    std::filesystem::path file = folder / "launch_cdp_gui.url";
    std::filesystem::path temporary = folder / temporary_name();
    std::string text = "[InternetShortcut]\nURL=http://127.0.0.1:" + std::to_string(port) +
                       "/FILEPATH=" + token + ";/G4/index.html\n";
    // The token opens the engine's command interface: for the user's eyes only.
    temporary_journal::created(temporary.string());
    // O_EXCL refuses a file already at the temporary's path instead of writing into it; 0600 keeps
    // the token to its owner.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written =
        fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
        ::fsync(fd) == 0;
    // The descriptor is closed even after a failed write, and a failing close also counts as a
    // failed write.
    if (fd >= 0) written = ::close(fd) == 0 && written;
    if (written) {
        std::filesystem::rename(temporary, file, error);
        written = !error;
    }
    if (!written) {
        std::filesystem::remove(temporary, error);
        // The note is withdrawn only after the removal, so a kill before it still leaves the note
        // for the next sweep.
        temporary_journal::gone(temporary.string());
        throw std::runtime_error("cannot write " + file.string());
    }
    temporary_journal::gone(temporary.string());
    flush_folder_of(file.string());
    return file;
}

std::string command_path(const std::string& token) { return "/FILEPATH=" + token + ";/G4/fpa.cgi"; }

}  // namespace backupengine
