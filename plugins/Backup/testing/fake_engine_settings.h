/*
 * Stands in for the engine's settings store in tests. Each setter appends a text line such as
 * "set_versions(local,3)" to changes and takes its Outcome from outcomes by operation name. It
 * writes the value into held only when that outcome succeeds. read() counts itself in reads and
 * returns held with read_outcome, so a test can script a failing write and then check that held
 * kept the old value.
 */
#pragma once
// An EngineSettings that records every change and answers from fields the test sets;
// a change that succeeds is held, as the engine would hold it.
#include <map>
#include <string>
#include <vector>

#include "plugins/Backup/engine_settings.h"

namespace backup::testing {

class FakeEngineSettings final : public EngineSettings {
  public:
    HeldSettings held;
    std::vector<std::string> changes;
    int reads = 0;
    Outcome read_outcome;
    std::map<std::string, Outcome> outcomes;  // by operation, e.g. "set_versions"

    Result<HeldSettings> read() override {
        ++reads;
        return {read_outcome, held};
    }
    Outcome set_local_location(const std::string& folder) override {
        changes.push_back("set_local_location(" + folder + ")");
        const Outcome o = outcome("set_local_location");
        if (o.ok) held.local_destination = folder;
        return o;
    }
    Outcome set_versions(Pool pool, int count) override {
        changes.push_back(std::string("set_versions(") +
                          (pool == Pool::local ? "local" : "remote") + "," + std::to_string(count) +
                          ")");
        const Outcome o = outcome("set_versions");
        // The ternary picks which field of held receives count, so one line serves both pools.
        if (o.ok) (pool == Pool::local ? held.local_versions : held.remote_versions) = count;
        return o;
    }

    Outcome set_schedule_minute(int minute) override {
        changes.push_back("set_schedule_minute(" + std::to_string(minute) + ")");
        const Outcome o = outcome("set_schedule_minute");
        if (o.ok) held.schedule_minute = minute;
        return o;
    }

  private:
    Outcome outcome(const std::string& op) const {
        const auto it = outcomes.find(op);
        // An operation with no entry in outcomes succeeds.
        return it == outcomes.end() ? Outcome::success() : it->second;
    }
};

}  // namespace backup::testing
