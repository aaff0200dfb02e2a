#pragma once
// Tests of the agent's methods against the scripted engine, made through autocall (a
// separate process, as a script caller makes them) or on an agent object in this
// process. The module is registered in the test's own QUORVEX_HOME.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "agent/engine/testing/scripted_engine_fixture.h"
#include "platform/process/testing/run_program.h"

namespace agent_testing {

class agent_engine_test : public bf::testing::scripted_engine_test {
  protected:
    void SetUp() override;

    // Runs autocall with "Communicator.Agent" and `calls` ("Member args" items, joined by
    // "--"); with `keep_going` the calls after a failed one are made too.
    platform::process::testing::ProgramOutcome autocall(
        const std::vector<std::vector<std::string>>& calls, bool keep_going = false);

    // The element text of recorded request `index`, as the agent wrote it.
    std::string command(std::size_t index) const;
    // Every recorded command, in order.
    std::vector<std::string> commands() const;

    // Text values under the current user's "Software\Backup\RoduvuVez\User".
    static void set_user_values(
        std::initializer_list<std::pair<std::u16string, std::u16string>> values);

    // Restarts the engine with a fresh script of replies (request index -> body).
    void script(const std::vector<std::pair<std::size_t, std::string>>& replies);
};

// A "get-database" reply holding `elements` (each a whole element text).
std::string database_reply(std::initializer_list<std::string> elements);

}  // namespace agent_testing
