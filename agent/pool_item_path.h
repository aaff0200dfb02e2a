#pragma once
// Where a client item lives in one of the agent's two pools.
#include <string>
#include <string_view>

class CAgent;

// pool_path over the agent's local backup location or server address. Throws
// bf::cdp_error naming the location when it is not known (a fresh agent before any
// refresh, or no remote location set), so that nothing is sent for the live path.
std::u16string pool_item_path(const CAgent& agent, bool remote, std::u16string_view client_path);

// The pool path of an entry listed in a client folder: the folder in its stored form and
// the entry's name as listed. Throws bf::cdp_error for a listed name that is no single
// name ("", ".", "..", or one holding "/").
std::u16string pool_entry_path(const CAgent& agent, bool remote, std::u16string_view client_folder,
                               std::u16string_view stored_name);
