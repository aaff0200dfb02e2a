/*
 * Runs a program from a path, without a shell, and gives back its exit code and both outputs.
 * Standard input comes from /dev/null, and standard output and error go to files in a fresh
 * temporary folder. The parent waits for the child, then reads and deletes both files and the
 * folder. Because output goes to files and not pipes, waiting before reading cannot stall on a
 * full pipe.
 */
#include "platform/process/testing/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace platform::process::testing {
namespace {

// A file that was never created reads as an empty string.
std::string read_and_remove(const std::filesystem::path& path) {
    std::ostringstream text;
    {
        std::ifstream in(path, std::ios::binary);
        text << in.rdbuf();
    }
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return text.str();
}

}  // namespace

ProgramOutcome run_program(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
    ProgramOutcome outcome;
    std::string folder_template =
        (std::filesystem::temp_directory_path() / "run_program_XXXXXX").string();
    // Without a folder the default outcome is returned: exit code -1 and empty outputs.
    if (::mkdtemp(folder_template.data()) == nullptr) return outcome;
    const std::filesystem::path folder = folder_template;
    const auto out_file = folder / "stdout";
    const auto err_file = folder / "stderr";

    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into words, which must outlive the posix_spawn call below.
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn, not posix_spawnp: a bare name is not searched in PATH.
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the spawn failed, exit_code stays -1, and the output files, never created, read as empty.
    if (spawned == 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by a signal reports -1, the same as one that never started.
        outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    outcome.out = read_and_remove(out_file);
    outcome.err = read_and_remove(err_file);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return outcome;
}

}  // namespace platform::process::testing
