/*
 * Tracks apartment initialisation per thread: a thread_local count of nested CoInitializeEx calls
 * and the flags of the first one. CoUninitialize lowers the count, and apartment_initialized
 * reports whether it is above zero.
 */
#include "platform/com/apartment_state.h"

#include "platform/com/activation.h"

namespace {

struct apartment_state {
    int initialisations = 0;
    DWORD flags = 0;
};

thread_local apartment_state this_thread;

// Any flags without the apartment-threaded bit count as multithreaded.
bool is_multithreaded(DWORD flags) { return (flags & COINIT_APARTMENTTHREADED) == 0; }

}  // namespace

HRESULT CoInitializeEx(void*, DWORD flags) {
    if (this_thread.initialisations > 0) {
        // A mode change is refused without counting, so it needs no matching CoUninitialize.
        if (is_multithreaded(flags) != is_multithreaded(this_thread.flags)) return RPC_E_CHANGED_MODE;
        ++this_thread.initialisations;
        return S_FALSE;
    }
    this_thread.initialisations = 1;
    this_thread.flags = flags;
    return S_OK;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    // Extra calls at a count of zero are ignored.
    if (this_thread.initialisations > 0) --this_thread.initialisations;
}

namespace com::detail {

bool apartment_initialized() { return this_thread.initialisations > 0; }

}  // namespace com::detail
