// Loaded by the process tests: starts a program the way an in-process server starts
// the engine, then is unloaded while the child still runs.
#include <string>
#include <system_error>
#include <vector>

#include "platform/process/process.h"

extern "C" __attribute__((visibility("default"))) int spawning_module_start(const char* program,
                                                                          const char* argument) {
    std::error_code error;
    const auto pid = platform::process::spawn({program, argument}, error);
    return pid ? *pid : -1;
}
