// The entry points of libcommunicator.so.
#include "agent/automation/communicator_module.h"
#include "agent/automation/communicator_typelib.h"
#include "platform/com/module_exports.h"

namespace {

// Built while the library is being loaded, as a Windows DLL builds its module object
// before DllMain's process attach. A library cannot refuse its own load here, so a
// failed start shows through the entry points instead (see CCommunicatorModule).
CCommunicatorModule communicator_module;

}  // namespace

QUORVEX_COM_MODULE_EXPORTS(communicator_module)

extern "C" __attribute__((visibility("default"))) const com::typelib_description* QuorvexTypeLib(
    int index) {
    return index == 1 ? &communicator_typelib() : nullptr;
}
