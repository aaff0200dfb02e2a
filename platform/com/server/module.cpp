/*
 * Implements the module object behind the exported entry points: a map of class entries, a cache
 * of one class factory per entry, the unload check against the binary-wide lock count, and
 * registration. Registration builds one replacement map, then runs the module script, each class
 * routine and the extra step in that order. Removal runs them in reverse, and each step runs only
 * if the one before succeeded.
 */
#include "platform/com/server/module.h"

#include "platform/process/process.h"
#include "platform/text/text.h"

namespace com::server {

// factories_ is sized to map_, so index i of both refers to the same class entry.
module::module(std::vector<object_map_entry> map)
    : map_(std::move(map)), factories_(map_.size(), nullptr) {}

// Each cached factory holds one reference taken when it was created; it is released here.
module::~module() {
    for (IUnknown* factory : factories_)
        if (factory) factory->Release();
}

HRESULT module::get_class_object(REFCLSID clsid, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    for (std::size_t i = 0; i < map_.size(); ++i) {
        if (!(map_[i].clsid == clsid)) continue;
        // The lock is taken only once the CLSID matches, so two threads asking for the same class
        // create a single factory.
        std::lock_guard lock(mutex_);
        if (!factories_[i]) {
            if (!map_[i].create_factory || !map_[i].create_instance) return CLASS_E_CLASSNOTAVAILABLE;
            // Asking for IID_IUnknown makes the cache hold one reference, whatever interface this
            // caller asked for.
            const HRESULT hr = map_[i].create_factory(
                map_[i].create_instance, IID_IUnknown, reinterpret_cast<void**>(&factories_[i]));
            if (FAILED(hr)) return hr;
        }
        // QueryInterface adds the caller's reference; the cached reference stays until the module
        // is destroyed.
        return factories_[i]->QueryInterface(riid, out);
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT module::can_unload_now() const {
    if (module_lock_count() != 0) return S_FALSE;
    // Idle: what the module keeps for its own life goes now, before it is unloaded.
    run_module_idle_hook();
    // The answer is S_OK only if the count is still zero after the hook has run.
    return module_lock_count() == 0 ? S_OK : S_FALSE;
}

std::filesystem::path module::path() const {
    return platform::process::module_path_of(this).value_or(std::filesystem::path());
}

replacement_map module::replacements() const {
    replacement_map names = replacements_;
    // These are written after the copy, so they override any same-named entries given to
    // set_replacements. MODULE is empty when the module path cannot be found.
    names[u"MODULE"] = platform::text::utf8_to_utf16(path().string());
    names[u"MODULETYPE"] = u"InprocServer32";
    return names;
}

HRESULT module::run_classes(registrar_mode mode, const replacement_map& names) {
    for (const auto& entry : map_) {
        if (!entry.update_registry) continue;
        const HRESULT hr = entry.update_registry(mode, names);
        // The first failing class stops the loop, and later entries are not run.
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT module::register_server() {
    const replacement_map names = replacements();
    HRESULT hr = run_registry_script(module_script_, names, registrar_mode::register_entries);
    if (SUCCEEDED(hr)) hr = run_classes(registrar_mode::register_entries, names);
    if (SUCCEEDED(hr) && extra_registration_) hr = extra_registration_(registrar_mode::register_entries);
    return hr;
}

HRESULT module::unregister_server() {
    const replacement_map names = replacements();
    HRESULT hr = run_classes(registrar_mode::remove_entries, names);
    if (SUCCEEDED(hr) && extra_registration_) hr = extra_registration_(registrar_mode::remove_entries);
    if (SUCCEEDED(hr)) hr = run_registry_script(module_script_, names, registrar_mode::remove_entries);
    return hr;
}

}  // namespace com::server
