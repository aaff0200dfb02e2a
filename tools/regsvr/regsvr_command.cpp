/*
 * Parses the arguments, loads the module, finds its register or unregister entry point and calls
 * it inside a COM apartment, writing one line to out on success or to err on failure.
 */
#include "tools/regsvr/regsvr_command.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/com/activation.h"
#include "platform/com/module_exports.h"
#include "platform/process/process.h"

namespace regsvr {

namespace {

std::string hex(HRESULT hr) {
    char text[16];
    // Prints the HRESULT as eight uppercase hex digits, such as 0x80040151.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

// A module registers the path it was loaded from, so a file named relative to the
// working folder is loaded by its absolute path; a bare name left to the loader's search.
std::filesystem::path load_path(const std::string& module) {
    // The error_code overloads keep a filesystem failure from throwing; exists then reports false
    // and the name is returned unchanged.
    std::error_code error;
    if (std::filesystem::exists(module, error))
        return std::filesystem::absolute(module, error).lexically_normal();
    return module;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    bool unregister = false;
    std::string module;
    for (const auto& arg : args) {
        // -u counts only once and only before the module; a second module, any other option or an
        // empty argument clears module, so {"a.so", "-u"} ends in the usage error.
        if (arg == "-u" && !unregister && module.empty()) {
            unregister = true;
        } else if (!arg.empty() && arg[0] != '-' && module.empty()) {
            module = arg;
        } else {
            module.clear();
            break;
        }
    }
    if (module.empty()) {
        err << "usage: regsvr [-u] MODULE" << std::endl;
        return 2;
    }

    const char* entry_name =
        unregister ? com::dll_unregister_server_name : com::dll_register_server_name;
    std::string load_error;
    auto library = platform::process::Library::load(load_path(module), &load_error);
    if (!library.loaded()) {
        err << "regsvr: cannot load " << module << ": " << load_error << std::endl;
        return 1;
    }
    auto entry = reinterpret_cast<DllRegisterServerFunction>(library.symbol(entry_name));
    if (!entry) {
        err << "regsvr: " << module << " has no entry point " << entry_name << std::endl;
        return 1;
    }

    // The apartment is set up before the entry point runs and stays until run returns.
    com::apartment apartment;
    const HRESULT hr = entry();
    if (FAILED(hr)) {
        err << entry_name << " in " << module << " failed: " << hex(hr) << std::endl;
        return 1;
    }
    out << entry_name << " in " << module << " succeeded." << std::endl;
    return 0;
}

}  // namespace regsvr
