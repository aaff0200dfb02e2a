#pragma once
// Tests of the agent against the engine stand-in (CDP/FilePathSrv.exe beside the test
// programs), started in the test's own QUORVEX_HOME with its token handed to the agent.
#include <chrono>
#include <thread>

#include "agent/testing/agent_engine_fixture.h"

namespace agent_testing {

// Waits for `condition`, checking it every 50 ms, up to `limit`.
template <class Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

class standin_engine_test : public agent_engine_test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the stand-in and stores the token it wrote where the agent reads it.
    void start_standin();
    // Ends it (SIGTERM) and waits until it is gone.
    void stop_standin();

  private:
    int engine_ = -1;
};

}  // namespace agent_testing
