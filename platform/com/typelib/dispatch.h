#pragma once
// IDispatch of a dual interface, answered from the interface's description in the
// registered type library.
//
//   class CShapes : public com::dispatch_impl<IShapes, LIBID_Shapes>, ... {
//       // IShapes' own members; GetTypeInfoCount, GetTypeInfo, GetIDsOfNames and Invoke
//       // come from dispatch_impl.
//   };
//
// The type information is loaded on the first dispatch call through the library's
// registration (LoadRegTypeLib with the caller's locale) once per interface, and kept
// while the module is loaded (see module_type_info). Without
// the registration every dispatch call fails with the loader's error
// (TYPE_E_LIBNOTREGISTERED).
#include "platform/com/com_ptr.h"
#include "platform/com/typelib/type_library.h"

namespace com {

// Invoke through `info` (the interface's type information) on `instance` (a pointer to
// the interface). Arguments are coerced with VariantChangeType; out parameters are
// written to their VT_BYREF arguments; a failing member gives DISP_E_EXCEPTION with
// EXCEPINFO filled from the thread's error object (scode = the member's HRESULT).
inline HRESULT dispatch_invoke(ITypeInfo* info, void* instance, DISPID member, WORD flags,
                               DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                               UINT* arg_error) {
    if (!info) return E_UNEXPECTED;
    return info->Invoke(instance, member, flags, params, result, excep, arg_error);
}

// The type information of interface `iid` in the registered library.
HRESULT registered_type_info(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                             ITypeInfo** out);
// The same, loaded once per interface and kept for the life of the binary (module or
// program) that asks; a module lets go of it when it is found idle.
HRESULT module_type_info(REFGUID libid, WORD major, WORD minor, LCID lcid, REFIID iid,
                         ITypeInfo** out);

template <class I, const GUID& Libid, WORD Major = 1, WORD Minor = 0>
class dispatch_impl : public I {
  public:
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        const HRESULT hr = load(lcid);
        if (FAILED(hr)) return hr;
        return type_info_.copy_to(info);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                          DISPID* dispids) override {
        if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = load(lcid);
        if (FAILED(hr)) return hr;
        return type_info_->GetIDsOfNames(names, count, dispids);
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* arg_error) override {
        if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        const HRESULT hr = load(lcid);
        if (FAILED(hr)) return hr;
        return dispatch_invoke(type_info_.get(), static_cast<I*>(this), member, flags, params,
                               result, excep, arg_error);
    }

  protected:
    dispatch_impl() = default;
    ~dispatch_impl() = default;

  private:
    HRESULT load(LCID lcid) {
        if (type_info_) return S_OK;
        return module_type_info(Libid, Major, Minor, lcid, I::iid(), type_info_.put());
    }

    com_ptr<ITypeInfo> type_info_;
};

}  // namespace com
