/*
 * Both executors run the shared attempt loop and differ only in strictness. The tailfile reader
 * skips that loop and hands the handler's replication-log text straight to read_text.
 */
#include "agent/engine/executors.h"

#include "agent/engine/HTTPHandler.h"
#include "agent/engine/executor_loop.h"

namespace bf {

command& execute_command(command& cmd, const engine_link_seams& seams) {
    run_attempts(cmd, false, seams);
    return cmd;
}

command& execute_command_strict(command& cmd, const engine_link_seams& seams) {
    run_attempts(cmd, true, seams);
    return cmd;
}

command_tailfile& read_tailfile_from_log(command_tailfile& cmd) {
    CHTTPHandler handler;
    cmd.read_text(handler.ReadReplicationLog(cmd.path));
    return cmd;
}

}  // namespace bf
