#pragma once
// One posted request body answered: what the engine's HTTP endpoint does with the body
// of a POST to the token's path, without the server around it.
#include <functional>
#include <string>
#include <string_view>

namespace backupengine {

// The reply to `body`: its command element (see command_from_body) handed to
// `execute`, or the error reply for a body that carries no command.
std::string reply_to_request_body(
    std::string_view body,
    const std::function<std::string(const std::string& element_text)>& execute);

}  // namespace backupengine
