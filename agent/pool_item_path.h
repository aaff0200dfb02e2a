#pragma once
// Where a client item lives in one of the agent's two pools.
#include <string>
#include <string_view>

class CAgent;

// pool_path over the agent's pool root (CAgent::pool_root) and the normalised client path
// (normalised_item_path: bf::invalid_command for ".."). Throws bf::cdp_error naming
// the location when neither the agent nor the engine knows it, so that nothing is sent
// for the live path.
std::u16string pool_item_path(CAgent& agent, bool remote, std::u16string_view client_path);

// The pool path of an entry listed in a client folder: the folder in its stored form and
// the entry's name as listed. Throws bf::cdp_error for a listed name that is no single
// name ("", ".", "..", or one holding "/").
std::u16string pool_entry_path(CAgent& agent, bool remote, std::u16string_view client_folder,
                               std::u16string_view stored_name);
