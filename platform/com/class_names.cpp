// Class names: CLSID texts, ProgIDs and their registration under HKCR.
#include <cstring>

#include "platform/com/activation.h"
#include "platform/com/task_memory.h"
#include "platform/registry/registry.h"

namespace reg = platform::registry;

namespace {

// Version-independent ProgIDs point at their current version through CurVer; a chain
// longer than this is taken for a loop.
constexpr int max_curver_hops = 8;

// Null is read as the empty text.
std::u16string_view view_of(LPCOLESTR text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

// Copies the text and a terminator into task memory that the caller frees with CoTaskMemFree. On
// failure *out is not written.
HRESULT task_memory_text(std::u16string_view text, LPOLESTR* out) {
    auto* buffer = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!buffer) return E_OUTOFMEMORY;
    std::memcpy(buffer, text.data(), text.size() * sizeof(OLECHAR));
    buffer[text.size()] = 0;
    *out = buffer;
    return S_OK;
}

}  // namespace

// Resolves a ProgID under the classes root. A CLSID subkey answers directly; otherwise the CurVer
// default value names the next ProgID to try. At most max_curver_hops + 1 = 9 names are tried; for
// example, a version-independent name without a CLSID subkey takes one hop to its versioned name.
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid) {
    if (!progid || !clsid) return E_INVALIDARG;
    std::u16string name(progid);
    for (int hop = 0; hop <= max_curver_hops; ++hop) {
        reg::Key key;
        // A name that is no valid key path (empty, "\" in odd places) is simply unknown.
        if (name.empty() || reg::Key::open(reg::Hive::classes_root, name, key) != reg::Status::ok)
            return CO_E_CLASSSTRING;
        reg::Key clsid_key;
        // A CLSID subkey takes precedence over CurVer. If its value is missing or malformed the
        // lookup fails outright instead of trying CurVer.
        if (key.open_subkey(u"CLSID", clsid_key) == reg::Status::ok) {
            std::u16string text;
            if (clsid_key.get_string(u"", text) != reg::Status::ok || !com::parse_guid(text, *clsid))
                return CO_E_CLASSSTRING;
            return S_OK;
        }
        reg::Key curver;
        std::u16string current;
        if (key.open_subkey(u"CurVer", curver) != reg::Status::ok ||
            curver.get_string(u"", current) != reg::Status::ok)
            return CO_E_CLASSSTRING;
        // The next pass opens the name that CurVer pointed to.
        name = current;
    }
    // Reached only when every hop was used, which is treated as a loop.
    return CO_E_CLASSSTRING;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid) {
    if (!progid) return E_INVALIDARG;
    *progid = nullptr;
    // An absent or empty ProgID value counts as not registered, and *progid stays null.
    reg::Key key;
    std::u16string name;
    if (reg::Key::open(reg::Hive::classes_root, u"CLSID\\" + com::to_u16string(clsid) + u"\\ProgID",
                       key) != reg::Status::ok ||
        key.get_string(u"", name) != reg::Status::ok || name.empty())
        return REGDB_E_CLASSNOTREG;
    return task_memory_text(name, progid);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (!clsid) return E_INVALIDARG;
    const std::u16string_view view = view_of(text);
    if (view.empty()) {
        *clsid = CLSID_NULL;
        return S_OK;
    }
    // Text starting with a brace must parse as a GUID. Any other non-empty text is looked up as a
    // ProgID, and empty or null text gives CLSID_NULL.
    if (view.front() == u'{') return com::parse_guid(view, *clsid) ? S_OK : CO_E_CLASSSTRING;
    return CLSIDFromProgID(text, clsid);
}

HRESULT IIDFromString(LPCOLESTR text, IID* iid) {
    if (!iid) return E_INVALIDARG;
    const std::u16string_view view = view_of(text);
    if (view.empty()) {
        *iid = IID_NULL;
        return S_OK;
    }
    // IIDs have no ProgID fallback, and every malformed text gives E_INVALIDARG.
    return view.front() == u'{' && com::parse_guid(view, *iid) ? S_OK : E_INVALIDARG;
}

HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text) {
    if (!text) return E_INVALIDARG;
    *text = nullptr;
    return task_memory_text(com::to_u16string(clsid), text);
}

HRESULT StringFromIID(REFIID iid, LPOLESTR* text) { return StringFromCLSID(iid, text); }

// Returns the number of characters written, terminator included. If the buffer is null or too
// small it returns 0 and writes nothing.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity) {
    const std::u16string text = com::to_u16string(guid);
    if (!buffer || capacity < static_cast<int>(text.size()) + 1) return 0;
    std::memcpy(buffer, text.data(), text.size() * sizeof(OLECHAR));
    buffer[text.size()] = 0;
    return static_cast<int>(text.size()) + 1;
}
