#include "platform/com/server/class_factory.h"

namespace com::server {

HRESULT class_factory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (!creator_) return E_UNEXPECTED;
    return creator_(outer, riid, out);
}

HRESULT class_factory::LockServer(BOOL lock) {
    if (lock)
        lock_module();
    else
        unlock_module();
    return S_OK;
}

HRESULT create_class_factory(instance_creator creator, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    com_ptr<IClassFactory> factory;
    HRESULT hr = create_object<class_factory, IClassFactory>(factory);
    if (FAILED(hr)) return hr;
    static_cast<class_factory*>(factory.get())->set_creator(creator);
    return factory->QueryInterface(riid, out);
}

}  // namespace com::server
