/*
 * Maps an HRESULT to a short English text by scanning a fixed table. Any code not in the table,
 * including success codes such as S_OK, gives "error".
 */
#include "tools/autocall/hresult_text.h"

#include "platform/com/typelib/typeinfo.h"

namespace autocall {

std::string hresult_text(HRESULT hr) {
    struct entry {
        HRESULT hr;
        const char* text;
    };
    // Static, so the table is built once and shared by every call. If a code appeared twice, the
    // first entry would win.
    static const entry texts[] = {
        {E_FAIL, "unspecified error"},
        {E_NOTIMPL, "not implemented"},
        {E_NOINTERFACE, "no such interface supported"},
        {E_POINTER, "invalid pointer"},
        {E_OUTOFMEMORY, "out of memory"},
        {E_INVALIDARG, "invalid argument"},
        {E_UNEXPECTED, "unexpected failure"},
        {E_ACCESSDENIED, "access denied"},
        {CO_E_NOTINITIALIZED, "COM not initialized"},
        {CO_E_CLASSSTRING, "invalid class string"},
        {CO_E_DLLNOTFOUND, "server module not found"},
        {CO_E_ERRORINDLL, "error in the server module"},
        {REGDB_E_CLASSNOTREG, "class not registered"},
        {CLASS_E_CLASSNOTAVAILABLE, "class not available"},
        {CLASS_E_NOAGGREGATION, "class cannot be aggregated"},
        {DISP_E_UNKNOWNINTERFACE, "unknown interface"},
        {DISP_E_MEMBERNOTFOUND, "member not found"},
        {DISP_E_PARAMNOTFOUND, "parameter not found"},
        {DISP_E_TYPEMISMATCH, "type mismatch"},
        {DISP_E_UNKNOWNNAME, "unknown name"},
        {DISP_E_NONAMEDARGS, "no named arguments"},
        {DISP_E_BADVARTYPE, "bad variable type"},
        {DISP_E_EXCEPTION, "exception occurred"},
        {DISP_E_OVERFLOW, "out of present range"},
        {DISP_E_BADINDEX, "invalid index"},
        {DISP_E_BADPARAMCOUNT, "invalid number of parameters"},
        {DISP_E_PARAMNOTOPTIONAL, "parameter not optional"},
        {TYPE_E_LIBNOTREGISTERED, "library not registered"},
        {TYPE_E_CANTLOADLIBRARY, "error loading type library"},
        {TYPE_E_ELEMENTNOTFOUND, "element not found"},
        {TYPE_E_REGISTRYACCESS, "error accessing the registry"},
    };
    // Linear scan comparing the exact 32-bit value. Facility-specific codes that are not listed
    // fall through, even when they are close to a listed code.
    for (const entry& e : texts)
        if (e.hr == hr) return e.text;
    return "error";
}

}  // namespace autocall
