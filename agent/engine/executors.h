#pragma once
// The executors: execute one command object against the engine and return it.
//   execute_command         retries a busy engine (5101) up to three times, then throws;
//                           other engine and channel errors end quietly, fields unchanged
//   execute_command_strict  every cdp_error reaches the caller
// Both refresh the access token and retry (up to three times) on the re-login page, and
// let invalid_command out before anything is sent.
#include <concepts>

#include "agent/engine/command.h"
#include "agent/engine/commands.h"
#include "agent/engine/engine_link_seams.h"

namespace bf {

command& execute_command(command& cmd, const engine_link_seams& seams = {});
command& execute_command_strict(command& cmd, const engine_link_seams& seams = {});

template <class Kind>
requires std::derived_from<Kind, command> &&
    (!std::same_as<Kind, command>)Kind& execute_command(Kind& cmd,
                                                        const engine_link_seams& seams = {}) {
    execute_command(static_cast<command&>(cmd), seams);
    return cmd;
}

template <class Kind>
requires std::derived_from<Kind, command> &&(!std::same_as<Kind, command>)
    Kind& execute_command_strict(Kind& cmd, const engine_link_seams& seams = {}) {
    execute_command_strict(static_cast<command&>(cmd), seams);
    return cmd;
}

// The executor the kind's catalogue entry names (Kind::strict).
template <class Kind>
requires std::derived_from<Kind, command> Kind& execute(Kind& cmd,
                                                        const engine_link_seams& seams = {}) {
    if constexpr (Kind::strict) {
        return execute_command_strict(cmd, seams);
    } else {
        return execute_command(cmd, seams);
    }
}

// Fills a tailfile command from the local replication log at its path instead of the
// engine: the text is stored and read without the reply check.
command_tailfile& read_tailfile_from_log(command_tailfile& cmd);

}  // namespace bf
