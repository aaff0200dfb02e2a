// Type information of a registered library's interfaces and classes.
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"

namespace com {

HRESULT registered_type_info(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                             ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    com_ptr<ITypeLib> lib;
    const HRESULT hr = LoadRegTypeLib(libid, major, minor, lcid, lib.put());
    if (FAILED(hr)) return hr;
    return lib->GetTypeInfoOfGuid(iid, out);
}

HRESULT registered_class_info(REFGUID libid, WORD major, WORD minor, REFCLSID clsid,
                              ITypeInfo** out) {
    return registered_type_info(libid, major, minor, LOCALE_NEUTRAL, clsid, out);
}

HRESULT default_source_iid(ITypeInfo* class_info, IID* out) {
    if (!class_info || !out) return E_POINTER;
    *out = GUID_NULL;
    TYPEATTR* attr = nullptr;
    HRESULT hr = class_info->GetTypeAttr(&attr);
    if (FAILED(hr)) return hr;
    const WORD count = attr->cImplTypes;
    const TYPEKIND kind = attr->typekind;
    class_info->ReleaseTypeAttr(attr);
    if (kind != TKIND_COCLASS) return E_INVALIDARG;
    for (UINT i = 0; i < count; ++i) {
        int flags = 0;
        if (FAILED(class_info->GetImplTypeFlags(i, &flags))) continue;
        if ((flags & (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) !=
            (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE))
            continue;
        HREFTYPE ref = 0;
        com_ptr<ITypeInfo> source;
        hr = class_info->GetRefTypeOfImplType(i, &ref);
        if (SUCCEEDED(hr)) hr = class_info->GetRefTypeInfo(ref, source.put());
        if (FAILED(hr)) return hr;
        TYPEATTR* source_attr = nullptr;
        hr = source->GetTypeAttr(&source_attr);
        if (FAILED(hr)) return hr;
        *out = source_attr->guid;
        source->ReleaseTypeAttr(source_attr);
        return S_OK;
    }
    return E_UNEXPECTED;
}

}  // namespace com
