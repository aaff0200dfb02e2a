/*
 * Starts or stops the engine process FilePathSrv.exe, taking the program folder and the sleep from
 * engine_link_seams so tests can replace them. CDPProcessInstance chooses the direction. A start
 * returns true at once if the engine already runs; otherwise it spawns the executable with "-d"
 * and polls for it. A stop terminates every process of that name and waits for all of them to end.
 * Failures come back only as false, with the details written to the trace.
 */
#include "agent/engine/engine_process.h"

#include <system_error>
#include <thread>

#include "agent/engine/trace.h"
#include "platform/process/process.h"
#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace {

constexpr char16_t engine_name[] = u"FilePathSrv.exe";

}  // namespace

namespace bf {

// For example, a program folder of /opt/agent gives /opt/agent/CDP/FilePathSrv.exe.
std::filesystem::path engine_executable(const engine_link_seams& seams) {
    const std::filesystem::path folder =
        seams.program_folder.empty() ? std::filesystem::path(platform::process::program_folder())
                                     : seams.program_folder;
    return folder / "CDP" / "FilePathSrv.exe";
}

// Tests set seams.sleep so that the waits in start_engine do not take real time.
void pause_for(const engine_link_seams& seams, std::chrono::milliseconds duration) {
    if (seams.sleep) {
        seams.sleep(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

}  // namespace bf

bool IsProcessRunning(std::u16string_view executable_name) {
    return platform::process::is_running(platform::text::utf16_to_utf8(executable_name));
}

// An empty vector returns false without spawning; true means only that spawn returned a process,
// not that the process stays up.
bool ExecuteCommand(const std::vector<std::u16string>& arguments) {
    if (arguments.empty()) return false;
    std::vector<std::string> argv;
    argv.reserve(arguments.size());
    for (const auto& argument : arguments) argv.push_back(platform::text::utf16_to_utf8(argument));
    std::error_code error;
    return platform::process::spawn(argv, error).has_value();
}

namespace {

bool start_engine(const bf::engine_link_seams& seams) {
    using namespace std::chrono_literals;
    bf::trace(20, u"CDPProcessInstance:: Start FilepathSrv.exe ");
    if (IsProcessRunning(engine_name)) return true;

    // An argument vector, so that a program folder with spaces starts the right file.
    const std::vector<std::u16string> arguments = {
        platform::text::utf8_to_utf16(bf::engine_executable(seams).string()), u"-d"};
    bf::trace(20, u"CDPProcessInstance:: Ptha of FilepathSrv.exe = %s ",
              platform::shell::build_command_line(arguments).c_str());
    if (!ExecuteCommand(arguments)) {
        // The error code is read before the trace calls that follow.
        const unsigned error = platform::process::last_error();
        bf::trace(10, u"CDPProcessInstance:: ExecuteCommand failed");
        bf::trace(10, u"CDPProcessInstance:: Last error returned in ExecuteCommand = %u", error);
        return false;
    }
    // At most five checks with 5 s between them and none after the last, so up to 20 s of polling;
    // once the engine is seen, a further 10 s pause passes before true is returned.
    for (int check = 0; check < 5; ++check) {
        if (IsProcessRunning(engine_name)) {
            bf::pause_for(seams, 10000ms);
            return true;
        }
        if (check < 4) bf::pause_for(seams, 5000ms);
    }
    const unsigned error = platform::process::last_error();
    bf::trace(10, u"CDPProcessInstance:: FilepathSrv does not get started so return false");
    bf::trace(10, u"CDPProcessInstance:: Last error  = %u ", error);
    return false;
}

bool stop_engine() {
    using namespace std::chrono_literals;
    bf::trace(20, u"CDPProcessInstance:: Kill FilepathSrv.exe ");
    if (!IsProcessRunning(engine_name)) return true;
    std::vector<int> killed;
    // Every process with this name is ended, not only one this agent started.
    for (const int pid : platform::process::find_by_name("FilePathSrv.exe")) {
        std::error_code ignored;  // a process that cannot be ended is skipped
        if (platform::process::terminate(pid, ignored)) killed.push_back(pid);
    }
    // A killed engine takes a moment to go; a start before that would take it for a
    // running one and the next exchange would find nobody listening.
    if (!platform::process::wait_until_ended(killed, 5000ms)) {
        bf::trace(10, u"CDPProcessInstance:: FilepathSrv does not end");
        return false;
    }
    return true;
}

}  // namespace

// start false means stop; the seams are used only on the start path.
bool CDPProcessInstance(bool start, const bf::engine_link_seams& seams) {
    bf::trace(20, u"CDPProcessInstance:: CDPProcessInstance staring ");
    return start ? start_engine(seams) : stop_engine();
}
