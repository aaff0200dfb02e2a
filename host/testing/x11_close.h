#pragma once
// The close request a window manager sends for a window's close box.
#include <string>

namespace host::testing {

bool send_close_request(const std::string& window_id);

}  // namespace host::testing
