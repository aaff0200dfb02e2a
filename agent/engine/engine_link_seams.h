#pragma once
// What the engine link takes from its surroundings, replaceable by tests: the pause
// between engine checks, the folder the engine is started from, the HTTP transport and
// the clock of the request body. Empty members mean the real thing.
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/http/http.h"

namespace bf {

struct engine_link_seams {
    std::function<void(std::chrono::milliseconds)> sleep;
    // Folder holding CDP/FilePathSrv.exe; by default the running program's folder.
    std::filesystem::path program_folder;
    std::shared_ptr<platform::http::Transport> transport;
    std::function<std::time_t()> clock;
};

}  // namespace bf
