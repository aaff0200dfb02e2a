#pragma once
// IProvideClassInfo and IProvideClassInfo2 of a class described in a registered type
// library.
//
//   class CShapes : ..., public com::provide_class_info_impl<LIBID_Shapes, CLSID_Shapes> {...};
#include "platform/com/com_ptr.h"
#include "platform/com/typelib/type_library.h"

namespace com {

// The class's type information from the registered library.
HRESULT registered_class_info(REFGUID libid, WORD major, WORD minor, REFCLSID clsid,
                              ITypeInfo** out);
// The IID of the class's default source interface; E_UNEXPECTED when it has none.
HRESULT default_source_iid(ITypeInfo* class_info, IID* out);

template <const GUID& Libid, const CLSID& Clsid, WORD Major = 1, WORD Minor = 0>
class provide_class_info_impl : public IProvideClassInfo2 {
  public:
    HRESULT GetClassInfo(ITypeInfo** info) override {
        if (!info) return E_POINTER;
        return registered_class_info(Libid, Major, Minor, Clsid, info);
    }
    HRESULT GetGUID(DWORD guid_kind, GUID* guid) override {
        if (!guid) return E_POINTER;
        *guid = GUID_NULL;
        if (guid_kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) return E_INVALIDARG;
        com_ptr<ITypeInfo> info;
        const HRESULT hr = registered_class_info(Libid, Major, Minor, Clsid, info.put());
        if (FAILED(hr)) return hr;
        return default_source_iid(info.get(), guid);
    }

  protected:
    provide_class_info_impl() = default;
    ~provide_class_info_impl() = default;
};

}  // namespace com
