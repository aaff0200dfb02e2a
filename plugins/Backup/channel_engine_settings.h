#pragma once
// EngineSettings over the engine command channel, with the agent's access token.
#include <memory>

#include "plugins/Backup/engine_settings.h"

namespace backup {

std::shared_ptr<EngineSettings> make_channel_engine_settings();

}  // namespace backup
