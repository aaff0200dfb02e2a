/*
 * Fixes the names and function pointer types of the four C-linkage entry points a server module
 * exports, and supplies a macro that defines them by forwarding to one module object. Each export
 * runs its call inside exception_boundary, so a thrown exception becomes an HRESULT.
 * DllGetClassObject also nulls *object before the call and again on any failure, so a caller is
 * not handed a pointer beside a failing code. The visibility attribute keeps the exports visible
 * from the shared object.
 */
#pragma once
// The entry points every in-process server module exports with C linkage, so that
// modules and the loader agree on names and signatures.
#include "platform/com/exception_boundary.h"
#include "platform/com/types.h"

using DllGetClassObjectFunction = HRESULT (*)(REFCLSID clsid, REFIID riid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

namespace com {
// These strings must stay equal to the function names the macro defines; a mismatch would make a
// lookup by name miss.
inline constexpr const char* dll_get_class_object_name = "DllGetClassObject";
inline constexpr const char* dll_can_unload_now_name = "DllCanUnloadNow";
inline constexpr const char* dll_register_server_name = "DllRegisterServer";
inline constexpr const char* dll_unregister_server_name = "DllUnregisterServer";
}  // namespace com

// Defines the four exports of a module that has one com::server::module object:
//   QUORVEX_COM_MODULE_EXPORTS(the_module)
// (see platform/com/server/module.h). No exception leaves them.
#define QUORVEX_COM_MODULE_EXPORTS(module_object)                                           \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(            \
        REFCLSID clsid, REFIID riid, void** object) {                                       \
        if (object) *object = nullptr;                                                      \
        const HRESULT hr = ::com::exception_boundary(                                       \
            [&] { return (module_object).get_class_object(clsid, riid, object); });         \
        if (FAILED(hr) && object) *object = nullptr;                                        \
        return hr;                                                                          \
    }                                                                                       \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {           \
        return ::com::exception_boundary([&] { return (module_object).can_unload_now(); }); \
    }                                                                                       \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {         \
        return ::com::exception_boundary([&] { return (module_object).register_server(); }); \
    }                                                                                       \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {       \
        return ::com::exception_boundary(                                                   \
            [&] { return (module_object).unregister_server(); });                           \
    }
