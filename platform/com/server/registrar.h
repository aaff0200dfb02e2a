#pragma once
// The registrar: writes and removes a declared tree of registry entries.
//
// Texts (key names and string data) may hold replacement names, %NAME%, filled in
// from a map when the script runs (names compare without regard to case); "%%" stands
// for one '%'. A name missing from the map fails the whole run before anything is
// written.
//
// Registration creates every key (keeping what is already there) and sets its values.
// Removal deletes a key once its children are processed and nothing foreign is left
// below it; its named values are deleted in any case. Per-key modes change that:
//   force_remove  registration deletes the existing key (and all below) first;
//                 removal deletes it with everything below.
//   no_remove     never deleted by removal; its children are still processed.
//   delete_key    registration deletes the key with everything below and writes
//                 nothing there; removal deletes it too.
#include <map>
#include <string>
#include <vector>

#include "platform/com/types.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace com::server {

struct no_case_less {
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        return platform::text::compare_no_case(a, b) < 0;
    }
};
// Replacement names without their % signs.
using replacement_map = std::map<std::u16string, std::u16string, no_case_less>;

struct registry_value {
    std::u16string name;  // empty: the key's default value
    platform::registry::ValueType type = platform::registry::ValueType::sz;
    std::u16string text;  // REG_SZ
    DWORD number = 0;     // REG_DWORD

    static registry_value string(std::u16string name, std::u16string text) {
        return {std::move(name), platform::registry::ValueType::sz, std::move(text), 0};
    }
    static registry_value dword(std::u16string name, DWORD number) {
        return {std::move(name), platform::registry::ValueType::dword, {}, number};
    }
};

enum class key_mode { normal, force_remove, no_remove, delete_key };

struct registry_key {
    std::u16string name;  // one or more '\'-separated components
    key_mode mode = key_mode::normal;
    std::vector<registry_value> values;
    std::vector<registry_key> subkeys;
};

struct registry_script {
    platform::registry::Hive hive = platform::registry::Hive::classes_root;
    std::vector<registry_key> keys;
};

enum class registrar_mode { register_entries, remove_entries };

// Runs `script`. Store failures give REGDB_E_WRITEREGDB (entries written before stay),
// a malformed key name E_INVALIDARG, an unknown replacement name E_INVALIDARG.
HRESULT run_registry_script(const registry_script& script, const replacement_map& replacements,
                            registrar_mode mode);

// Fills in the replacement names; false when one is not in the map.
bool substitute(std::u16string_view text, const replacement_map& replacements,
                std::u16string& out);
// Protects a literal text from substitution ('%' becomes "%%").
std::u16string escape_replacements(std::u16string_view text);

// The standard entries of one in-process class under HKCR:
//   ProgID = FriendlyName { CLSID = {clsid} }
//   VersionIndependentProgID = FriendlyName { CLSID = {clsid}, CurVer = ProgID }
//   no_remove CLSID { force_remove {clsid} = FriendlyName {
//       AppID (value) = %APPID%  (when with_appid), ProgID, VersionIndependentProgID,
//       force_remove Programmable (when programmable),
//       %MODULETYPE% = %MODULE% { ThreadingModel }, TypeLib = {libid} (when libid) } }
// FriendlyName, MODULE, MODULETYPE and APPID are replacement names of the run.
struct class_registration {
    CLSID clsid{};
    std::u16string progid;                     // may be empty: no ProgID entries
    std::u16string version_independent_progid;  // may be empty
    std::u16string threading_model = u"apartment";
    GUID libid{};  // GUID_NULL: no TypeLib entry
    bool with_appid = true;
    bool programmable = true;
};
registry_script class_registry_script(const class_registration& info);

}  // namespace com::server
