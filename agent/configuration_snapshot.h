#pragma once
// The configuration snapshot: the engine's configuration database as one "get-database"
// reply gives it, ten lists in the engine's order. Built anew for every use, never kept.
#include <vector>

#include "agent/engine/records.h"

namespace bf {

struct parameters_database {
    std::vector<parameters_config> config_sets;
    std::vector<parameters_action> actions;
    std::vector<parameters_chain> action_chains;
    std::vector<parameters_retain> retains;
    std::vector<parameters_rule> rules;
    std::vector<parameters_chain> rule_chains;
    std::vector<parameters_rule_bind> rule_binds;
    std::vector<parameters_replication_thread> replication_threads;
    std::vector<parameters_metric> metrics;
    std::vector<parameters_quicksets> quicksets;
};

}  // namespace bf
