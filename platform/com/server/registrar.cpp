/*
 * Turns a declared registry script into writes or deletions under one hive. run_registry_script
 * first expands the replacement names in every key name, value name and string value through
 * substitute_key and substitute, so an unknown name fails before the store is touched. It then
 * opens the hive root and hands each top key to register_key or remove_key, which recurse through
 * the subkeys. Registration stops at the first failure. Removal keeps the first failure and goes
 * on. class_registry_script builds the standard tree of one class and escapes literal texts so
 * their '%' signs pass through substitution unchanged.
 */
#include "platform/com/server/registrar.h"

namespace reg = platform::registry;

namespace com::server {

namespace {

// Every status other than ok and invalid_argument, including not_found, becomes
// REGDB_E_WRITEREGDB, so callers that accept a missing key pass through tolerate_missing first.
HRESULT to_hresult(reg::Status status) {
    switch (status) {
        case reg::Status::ok: return S_OK;
        case reg::Status::invalid_argument: return E_INVALIDARG;
        default: return REGDB_E_WRITEREGDB;
    }
}

// Builds a filled deep copy of key. out's values and subkeys are cleared before they are refilled,
// so a reused out gains no stale entries. The first unknown name returns false, and the caller
// then drops out.
bool substitute_key(const registry_key& key, const replacement_map& replacements,
                    registry_key& out) {
    out.mode = key.mode;
    if (!substitute(key.name, replacements, out.name)) return false;
    out.values.clear();
    for (const auto& value : key.values) {
        registry_value filled = value;
        if (!substitute(value.name, replacements, filled.name)) return false;
        // Only sz values carry text to fill; a dword value is copied with just its name
        // substituted.
        if (value.type == reg::ValueType::sz &&
            !substitute(value.text, replacements, filled.text))
            return false;
        out.values.push_back(std::move(filled));
    }
    out.subkeys.clear();
    for (const auto& sub : key.subkeys) {
        registry_key filled;
        if (!substitute_key(sub, replacements, filled)) return false;
        out.subkeys.push_back(std::move(filled));
    }
    return true;
}

// Used wherever the goal is absence: deleting something already gone counts as success.
HRESULT tolerate_missing(reg::Status status) {
    return status == reg::Status::not_found ? S_OK : to_hresult(status);
}

HRESULT write_value(const reg::Key& key, const registry_value& value) {
    // Any type other than dword is written through set_string with the value's text.
    if (value.type == reg::ValueType::dword) return to_hresult(key.set_dword(value.name, value.number));
    return to_hresult(key.set_string(value.name, value.text));
}

HRESULT register_key(const reg::Key& parent, const registry_key& key) {
    // delete_key returns right after deleting, so values or subkeys listed under such a key are
    // never written.
    if (key.mode == key_mode::delete_key) return tolerate_missing(parent.delete_subkey_tree(key.name));
    // force_remove clears the old tree, stale children included, and then falls through to
    // recreate the key like a normal one.
    if (key.mode == key_mode::force_remove) {
        const HRESULT hr = tolerate_missing(parent.delete_subkey_tree(key.name));
        if (FAILED(hr)) return hr;
    }
    reg::Key created;
    // Opening an existing key keeps its other contents; the tests show a foreign child under a
    // normal key surviving registration.
    HRESULT hr = to_hresult(parent.create_subkey(key.name, created));
    if (FAILED(hr)) return hr;
    // Values are written before subkeys, and the first failure returns at once, leaving earlier
    // writes in place.
    for (const auto& value : key.values) {
        hr = write_value(created, value);
        if (FAILED(hr)) return hr;
    }
    for (const auto& sub : key.subkeys) {
        hr = register_key(created, sub);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT remove_key(const reg::Key& parent, const registry_key& key) {
    reg::Key existing;
    const reg::Status opened = parent.open_subkey(key.name, existing);
    // A key that is already gone is success, so running removal twice returns S_OK.
    if (opened == reg::Status::not_found) return S_OK;
    if (opened != reg::Status::ok) return to_hresult(opened);
    // These modes take the whole tree, foreign children included, without visiting the declared
    // children.
    if (key.mode == key_mode::delete_key || key.mode == key_mode::force_remove)
        return tolerate_missing(parent.delete_subkey_tree(key.name));

    // Children go first, depth first, then the named values. Only the first failure is kept, but
    // every entry is still tried.
    HRESULT result = S_OK;
    for (const auto& sub : key.subkeys) {
        const HRESULT hr = remove_key(existing, sub);
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    for (const auto& value : key.values) {
        if (value.name.empty()) continue;  // the default value goes with the key
        const HRESULT hr = tolerate_missing(existing.delete_value(value.name));
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    // A key with a failed child or value stays, just as a no_remove key does.
    if (key.mode == key_mode::no_remove || FAILED(result)) return result;

    // Keys someone else put below this one keep it alive.
    std::vector<std::u16string> left;
    const reg::Status listed = existing.subkeys(left);
    if (listed != reg::Status::ok) return to_hresult(listed);
    if (!left.empty()) return S_OK;
    // Only reached when no subkey is left; deleting the key also takes its remaining values, such
    // as the default value.
    return tolerate_missing(parent.delete_subkey_tree(key.name));
}

}  // namespace

// Scans for '%', finds the next '%', and looks up the text between them in the case-blind map. For
// example, "%module%:%AppId%" with MODULE=/m.so and APPID={A} gives "/m.so:{A}". out is assigned
// only on success.
bool substitute(std::u16string_view text, const replacement_map& replacements,
                std::u16string& out) {
    std::u16string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            result += text[i];
            continue;
        }
        const std::size_t close = text.find(u'%', i + 1);
        if (close == std::u16string_view::npos) return false;
        // An empty name, as in "%%", yields one literal '%'.
        if (close == i + 1) {
            result += u'%';
        } else {
            const auto found = replacements.find(std::u16string(text.substr(i + 1, close - i - 1)));
            if (found == replacements.end()) return false;
            result += found->second;
        }
        // The loop's ++i then steps past the closing '%'.
        i = close;
    }
    out = std::move(result);
    return true;
}

// Doubling every '%' undoes what substitute does: "50%" becomes "50%%", which substitute turns
// back into "50%".
std::u16string escape_replacements(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        out += c;
        if (c == u'%') out += u'%';
    }
    return out;
}

HRESULT run_registry_script(const registry_script& script, const replacement_map& replacements,
                            registrar_mode mode) {
    // All keys are substituted up front, so E_INVALIDARG from a missing name leaves the store
    // untouched.
    std::vector<registry_key> keys;
    for (const auto& key : script.keys) {
        registry_key filled;
        if (!substitute_key(key, replacements, filled)) return E_INVALIDARG;
        keys.push_back(std::move(filled));
    }
    reg::Key root;
    // An empty path opens the hive itself; script key names are relative to it.
    HRESULT hr = to_hresult(reg::Key::open(script.hive, u"", root));
    if (FAILED(hr)) return hr;
    HRESULT result = S_OK;
    for (const auto& key : keys) {
        // A registration failure returns at once and keeps the keys already written.
        if (mode == registrar_mode::register_entries) {
            hr = register_key(root, key);
            if (FAILED(hr)) return hr;
        } else {
            // Removal goes on past a failure so that as little as possible is left.
            hr = remove_key(root, key);
            if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
    }
    return result;
}

registry_script class_registry_script(const class_registration& info) {
    // The CLSID text goes in unescaped, while ProgIDs are escaped because they are literal texts
    // that could hold '%'.
    const std::u16string clsid = to_u16string(info.clsid);
    const std::u16string progid = escape_replacements(info.progid);
    const std::u16string independent = escape_replacements(info.version_independent_progid);
    auto text = [](std::u16string name, std::u16string data) {
        return registry_value::string(std::move(name), std::move(data));
    };

    registry_script script;
    if (!info.progid.empty()) {
        script.keys.push_back({progid, key_mode::normal, {text(u"", u"%FriendlyName%")},
                               {{u"CLSID", key_mode::normal, {text(u"", clsid)}, {}}}});
    }
    if (!info.version_independent_progid.empty()) {
        registry_key key{independent, key_mode::normal, {text(u"", u"%FriendlyName%")},
                         {{u"CLSID", key_mode::normal, {text(u"", clsid)}, {}}}};
        // CurVer is only added when both ProgIDs are given, since it points at the versioned one.
        if (!info.progid.empty())
            key.subkeys.push_back({u"CurVer", key_mode::normal, {text(u"", progid)}, {}});
        script.keys.push_back(std::move(key));
    }

    // force_remove makes registration drop stale children of the class key, and makes removal take
    // it with everything below.
    registry_key class_key{clsid, key_mode::force_remove, {text(u"", u"%FriendlyName%")}, {}};
    if (info.with_appid) class_key.values.push_back(text(u"AppID", u"%APPID%"));
    if (!info.progid.empty())
        class_key.subkeys.push_back({u"ProgID", key_mode::normal, {text(u"", progid)}, {}});
    if (!info.version_independent_progid.empty())
        class_key.subkeys.push_back(
            {u"VersionIndependentProgID", key_mode::normal, {text(u"", independent)}, {}});
    if (info.programmable)
        class_key.subkeys.push_back({u"Programmable", key_mode::force_remove, {}, {}});
    // The key name itself is a replacement name, e.g. InprocServer32 in the tests. The threading
    // model is escaped as literal text.
    class_key.subkeys.push_back(
        {u"%MODULETYPE%",
         key_mode::normal,
         {text(u"", u"%MODULE%"),
          text(u"ThreadingModel", escape_replacements(info.threading_model))},
         {}});
    if (!(info.libid == GUID_NULL))
        class_key.subkeys.push_back(
            {u"TypeLib", key_mode::normal, {text(u"", to_u16string(info.libid))}, {}});

    // The wrapping no_remove CLSID key is never deleted by removal, but the class key below it is
    // still processed.
    script.keys.push_back({u"CLSID", key_mode::no_remove, {}, {std::move(class_key)}});
    return script;
}

}  // namespace com::server
