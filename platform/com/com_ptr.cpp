/*
 * Decides whether two interface pointers belong to one object by comparing their IUnknown
 * pointers. Two nulls are equal, and a failed query counts as different.
 */
#include "platform/com/com_ptr.h"

namespace com {

bool same_object(IUnknown* a, IUnknown* b) {
    if (!a || !b) return a == b;
    com_ptr<IUnknown> identity_a;
    com_ptr<IUnknown> identity_b;
    if (FAILED(a->QueryInterface(IID_IUnknown, identity_a.put_void()))) return false;
    if (FAILED(b->QueryInterface(IID_IUnknown, identity_b.put_void()))) return false;
    return identity_a == identity_b;
}

}  // namespace com
