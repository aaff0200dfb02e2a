#pragma once
// regsvr [-u] MODULE: registers (or with -u unregisters) a COM server module by calling
// its DllRegisterServer (DllUnregisterServer).
#include <ostream>
#include <string>
#include <vector>

namespace regsvr {

// `args` are the arguments after the program name. Returns the exit code: 0 when the
// entry point succeeded; 1 when the module cannot be loaded, lacks the entry point or
// the entry point fails; 2 for a usage error. One line goes to `out` on success, one to
// `err` otherwise.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace regsvr
