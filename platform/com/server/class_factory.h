#pragma once
// The class factory a module hands out for each class of its object map.
#include "platform/com/server/object.h"

namespace com::server {

// Creates one object: standalone (outer null) or aggregated; see create_object.
using instance_creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** out);

class class_factory final : public object<class_factory, IClassFactory> {
public:
    // A cached factory must not keep its module loaded; LockServer does that.
    static constexpr bool locks_module = false;
    static constexpr bool aggregatable = false;

    void set_creator(instance_creator creator) { creator_ = creator; }

    // An outer object may only ask for IUnknown: CLASS_E_NOAGGREGATION otherwise.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
    HRESULT LockServer(BOOL lock) override;

private:
    instance_creator creator_ = nullptr;
};

// A new factory for `creator`, handed out as `riid`.
HRESULT create_class_factory(instance_creator creator, REFIID riid, void** out);

}  // namespace com::server
