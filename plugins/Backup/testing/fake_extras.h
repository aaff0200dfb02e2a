#pragma once
// EngineExtras for tests: records the commands and answers from fields the test sets.
#include <atomic>
#include <string>
#include <vector>

#include "plugins/Backup/engine_extras.h"

namespace backup::testing {

class FakeExtras final : public EngineExtras {
  public:
    std::vector<std::string> calls;  // commands that change something
    std::vector<FailedItem> failed;
    Outcome failed_outcome;
    Outcome resume_outcome;
    std::string remote_problem_text;
    std::atomic<bool> answers{true};

    Result<std::vector<FailedItem>> failed_items() override { return {failed_outcome, failed}; }
    Result<std::string> remote_problem() override { return {Outcome::success(), remote_problem_text}; }
    Outcome resume_local() override {
        calls.push_back("resume_local");
        return resume_outcome;
    }
    bool answers_within(std::chrono::milliseconds) override { return answers; }
};

}  // namespace backup::testing
