/*
 * Sends a command's text as given: build_text refuses an empty text, accept_reply keeps a reply
 * only after bf::check_reply passes, and execute_command_strict passes the command to
 * bf::run_attempts with true.
 */
#include "tools/enginecmd/raw_command.h"

#include "agent/engine/exceptions.h"
#include "agent/engine/executor_loop.h"
#include "agent/engine/parsers.h"

namespace enginecmd {

std::u16string raw_command::build_text() const {
    if (text_.empty()) throw bf::invalid_command("empty command text");
    return text_;
}

void raw_command::accept_reply(const std::u16string& reply) {
    bf::check_reply(reply);
    reply_ = reply;
}

raw_command& execute_command_strict(raw_command& cmd, const bf::engine_link_seams& seams) {
    bf::run_attempts(cmd, true, seams);
    return cmd;
}

}  // namespace enginecmd
