/*
 * Runs one engine command, retrying while the error text starts with the busy code. After four
 * attempts in all the busy error is rethrown, as is any other error at once.
 */
#include "agent/reporting_execution.h"

#include <cstdlib>

#include "agent/engine/exceptions.h"
#include "agent/engine/executors.h"

namespace {

constexpr long engine_busy = 5101;
constexpr int busy_retries = 3;

}  // namespace

void execute_reporting(bf::command& cmd, const bf::engine_link_seams& seams) {
    for (int retries = 0;; ++retries) {
        try {
            bf::execute_command_strict(cmd, seams);
            return;
        } catch (const bf::cdp_error& error) {
            if (std::strtol(error.what(), nullptr, 10) != engine_busy || retries == busy_retries) {
                throw;
            }
        }
    }
}
