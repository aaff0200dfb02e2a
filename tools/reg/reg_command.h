#pragma once
// The `reg` tool: reads and writes the registry store with reg.exe's argument
// conventions. Parsing and running are kept apart from main() so both can be tested.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace reg_tool {

enum class Operation { query, add, remove };

// Which values a command is about.
enum class ValueSelector {
    key_only,       // no /v, /ve or /va
    named,          // /v NAME
    default_value,  // /ve
    all_values,     // /va (delete only)
};

struct Command {
    Operation operation = Operation::query;
    platform::registry::Hive hive = platform::registry::Hive::current_user;
    std::u16string key_path;  // below the hive, as given
    ValueSelector selector = ValueSelector::key_only;
    std::u16string value_name;
    platform::registry::ValueType type = platform::registry::ValueType::sz;
    std::string data;  // the value's bytes, ready to store (add only)
    bool force = false;
    bool help = false;
};

// Parses the arguments after the program name (UTF-8). On failure returns false and
// sets `error` to a one-line message starting with "ERROR: ".
bool parse_command(const std::vector<std::string>& args, Command& command, std::string& error);

// Runs a parsed command; returns the exit code (0 done, 1 failed). Questions (without
// /f) are asked on `out` and answered from `in`.
int run_command(const Command& command, std::ostream& out, std::ostream& err, std::istream& in);

// parse_command, then run_command; a parse error goes to `err` with exit code 1.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream& in);

}  // namespace reg_tool
