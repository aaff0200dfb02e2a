#pragma once
// The interface table of a class with one dual interface that answers IProvideClassInfo
// but not IProvideClassInfo2.
#include "platform/com/server/object.h"

template <class Derived, class Dual, class ClassInfo>
constexpr com::server::interface_table_type<Derived> single_dual_interface_table() {
    com::server::interface_table_type<Derived> table;
    table.add(Dual::iid(), [](Derived* self) -> void* { return static_cast<Dual*>(self); });
    table.add(IID_IDispatch, [](Derived* self) -> void* {
        return static_cast<IDispatch*>(static_cast<Dual*>(self));
    });
    table.add(IID_IProvideClassInfo, [](Derived* self) -> void* {
        return static_cast<IProvideClassInfo*>(static_cast<ClassInfo*>(self));
    });
    return table;
}
