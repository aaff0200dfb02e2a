#pragma once
// Which step of the server test failed, read from the engine's answer to its test:
// the server reached, the credentials accepted, the folder written, the pass phrase
// matching the one the remote copies were encrypted with.
#include <string_view>

namespace backup {

enum class ServerTestStep { reachable, credentials, writable, pass_phrase, unknown };

// The engine's text ("result:message") names the step first ("reach: ...", "credentials:
// ...", "pool: ...", "write: ...", "pass phrase: ..."); without such a name its words tell.
ServerTestStep failed_step(std::string_view engine_text);
// "reachable", "credentials", "writable", "passphrase", "unknown".
const char* step_name(ServerTestStep step);

}  // namespace backup
