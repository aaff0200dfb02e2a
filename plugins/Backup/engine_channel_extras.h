#pragma once
// The engine commands of EngineExtras, sent through the agent's engine channel (token,
// retries and the engine check as for every agent command).
#include <memory>

#include "plugins/Backup/engine_extras.h"

namespace backup {

std::shared_ptr<EngineExtras> make_engine_channel_extras();

}  // namespace backup
