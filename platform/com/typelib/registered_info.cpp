// Type information of a registered library's interfaces and classes.
#include <map>
#include <mutex>
#include <tuple>

#include "platform/com/server/object.h"
#include "platform/com/typelib/class_info.h"
#include "platform/com/typelib/dispatch.h"

namespace com {
namespace {

// The type information this binary's objects dispatch through, loaded once per
// interface and kept while the binary is loaded; one copy per binary, as this file is
// linked into each. Let go when the module is found idle: the library holds the module
// that describes it, which could otherwise never be unloaded.
struct module_type_infos {
    // At a program's exit: the runtime this binary depends on is still there.
    ~module_type_infos() {
        for (auto& entry : entries) entry.second->Release();
    }
    std::mutex lock;
    std::map<std::tuple<GUID, WORD, WORD, GUID>, ITypeInfo*> entries;
};

module_type_infos& kept() {
    // Goes with the binary: a module's at its unload (the idle hook has emptied it by
    // then), a program's at its exit.
    static module_type_infos instance;
    return instance;
}

void release_kept_type_infos() {
    std::map<std::tuple<GUID, WORD, WORD, GUID>, ITypeInfo*> released;
    {
        std::lock_guard guard(kept().lock);
        released.swap(kept().entries);
    }
    for (auto& entry : released) entry.second->Release();
}

}  // namespace

HRESULT module_type_info(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                         ITypeInfo** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    module_type_infos& infos = kept();
    const auto key = std::make_tuple(libid, major, minor, iid);
    std::lock_guard guard(infos.lock);
    if (auto it = infos.entries.find(key); it != infos.entries.end()) {
        it->second->AddRef();
        *out = it->second;
        return S_OK;
    }
    ITypeInfo* info = nullptr;
    const HRESULT hr = registered_type_info(libid, major, minor, lcid, iid, &info);
    if (FAILED(hr)) return hr;
    server::set_module_idle_hook(&release_kept_type_infos);
    infos.entries.emplace(key, info);
    info->AddRef();
    *out = info;
    return S_OK;
}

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
