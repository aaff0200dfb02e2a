#pragma once
// AgentPort over one Communicator.Agent object. Create, use and destroy it on one
// thread whose apartment is initialised: the object belongs to that apartment.
#include <memory>

#include "plugins/Backup/agent_port.h"

namespace backup {

// Creates the agent by its ProgID. When it cannot be created, every call fails with
// the reason (the port still exists, so the pages can say why).
std::unique_ptr<AgentPort> make_com_agent_port();

}  // namespace backup
