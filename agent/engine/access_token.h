#pragma once
// The engine access token: fetched from the token file the engine writes at start and
// kept in the registry for the command channel.
#include <filesystem>
#include <string>
#include <string_view>

#include "agent/engine/engine_link_seams.h"

// Reads the token from the engine's launch_cdp_gui.url file and stores it as
// "TokenNumber" under the current user's "Software\Backup\RoduvuVez\Filepath". The
// engine is started first only when it is not running; a running one is never
// restarted. Failures are traced only.
void SetTokenNumberfromCDP(const bf::engine_link_seams& seams = {});

namespace bf {

inline constexpr char16_t token_key_path[] = u"Software\\Backup\\RoduvuVez\\Filepath";
inline constexpr char16_t token_value_name[] = u"TokenNumber";

// <common application data>/Quorvex/Engine/launch_cdp_gui.url
std::filesystem::path token_file_path();

// The token of a URL line: the text after "FILEPATH=" of the first "/"-separated
// segment keyed FILEPATH, less the segment's last character (its ";"). Empty when no
// segment has that key.
std::u16string token_from_url_line(std::u16string_view line);

}  // namespace bf
