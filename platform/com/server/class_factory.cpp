/*
 * Implements the class factory: CreateInstance checks its arguments and runs the stored creator
 * inside an exception boundary, LockServer forwards to the module lock, and create_class_factory
 * builds a factory for a creator and hands it out as the requested interface.
 */
#include "platform/com/server/class_factory.h"

#include "platform/com/exception_boundary.h"

namespace com::server {

HRESULT class_factory::CreateInstance(IUnknown* outer, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Aggregation is only allowed when IUnknown is asked for; any other riid with an outer object
    // is refused before the creator runs.
    if (outer && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    // A factory made without set_creator has nothing to call.
    if (!creator_) return E_UNEXPECTED;
    // A constructor that throws (out of memory, or worse) fails the creation.
    const HRESULT hr = exception_boundary([&] { return creator_(outer, riid, out); });
    // A creator that fails after writing *out would otherwise leak that object and leave the
    // caller a pointer beside a failure code.
    if (FAILED(hr) && *out) {
        static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
    }
    return hr;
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
    return exception_boundary([&] {
        com_ptr<IClassFactory> factory;
        HRESULT hr = create_object<class_factory, IClassFactory>(factory);
        if (FAILED(hr)) return hr;
        // The creator is set before QueryInterface hands the factory out, so no caller sees it
        // without one.
        static_cast<class_factory*>(factory.get())->set_creator(creator);
        return factory->QueryInterface(riid, out);
    });
}

}  // namespace com::server
