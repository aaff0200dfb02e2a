#pragma once
// The banner of an agent call that failed: a sentence of its own per operation
// ("Failed" + the operation, in Language.conf) saying what did not happen, with the
// operation and the agent's words as the detail behind it.
#include <string>

#include "plugins/Backup/agent_port.h"
#include "plugins/Backup/notice.h"

namespace backup {

inline Notice failed_call(const Outcome& outcome, const std::string& operation) {
    if (outcome.not_available) return Notice::error("NotAvailable").with_detail(operation + ": not implemented");
    return Notice::error("Failed" + operation)
        .with_detail(outcome.error.empty() ? operation : operation + ": " + outcome.error);
}

}  // namespace backup
