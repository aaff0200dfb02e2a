/*
 * Answers one POST body: the decoded command element goes to the caller's executor, and a body
 * with no command field gets error 5100 instead.
 */
#include "backupengine/command_request.h"

#include "backupengine/command_decoding.h"
#include "backupengine/reply_element.h"

namespace backupengine {

std::string reply_to_request_body(
    std::string_view body,
    const std::function<std::string(const std::string& element_text)>& execute) {
    const auto element = command_from_body(body);
    return element ? execute(*element) : error_reply(5100, "request without a command");
}

}  // namespace backupengine
