#pragma once
// One CALL of the command line, and running it on an object through IDispatch.
#include <string>
#include <vector>

#include "platform/com/unknown.h"

namespace autocall {

struct call_spec {
    std::vector<std::u16string> path;  // Member[.Member...]
    bool put = false;                  // Member=VALUE
    std::u16string value;
    std::vector<std::u16string> args;  // the texts after the member
};

// The words after the ProgID, CALLs separated by "--". Throws failure for an empty CALL
// or member name.
std::vector<call_spec> parse_calls(const std::vector<std::string>& words);

// Gets each member of the path but the last as an object, then puts, calls or gets
// the last. Returns the lines to print: the result, then out parameters as name=value.
// Throws failure.
std::vector<std::string> run_call(IDispatch* object, const call_spec& call);

}  // namespace autocall
