#pragma once
// The access token of one engine run and the shortcut file that hands it on.
#include <filesystem>
#include <string>

namespace backupengine {

// 16 hexadecimal digits from the system's random source.
std::string make_access_token();

// Quorvex/Engine/launch_cdp_gui.url below `common_app_data`, written whole
// (temporary file and rename); throws std::runtime_error when it cannot be written.
std::filesystem::path write_token_file(const std::filesystem::path& common_app_data,
                                       const std::string& token, int port);

// The request path that carries the token.
std::string command_path(const std::string& token);

}  // namespace backupengine
