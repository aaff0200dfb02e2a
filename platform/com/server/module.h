#pragma once
// The module object of an in-process server: its object map, lock count, class
// factories and registration. One per module, defined at namespace scope:
//
//   com::server::module the_module({com::server::object_entry<CThing>()});
//   QUORVEX_COM_MODULE_EXPORTS(the_module)
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/module_exports.h"
#include "platform/com/server/class_factory.h"
#include "platform/com/server/registrar.h"

namespace com::server {

// The registration routine of a class: registers or removes the class's entries, with
// the module's replacement names (MODULE, MODULETYPE and the module's own).
using registration_routine = HRESULT (*)(registrar_mode mode, const replacement_map& replacements);
using factory_creator = HRESULT (*)(instance_creator creator, REFIID riid, void** out);

struct object_map_entry {
    CLSID clsid{};
    registration_routine update_registry = nullptr;  // null: the class registers nothing
    factory_creator create_factory = &create_class_factory;
    instance_creator create_instance = nullptr;
};

// The standard routine for a class T that declares
//   static const CLSID& class_id();
//   static com::server::class_registration registration();
//   static std::u16string friendly_name();
template <class T>
HRESULT standard_registration(registrar_mode mode, const replacement_map& replacements) {
    replacement_map names = replacements;
    names[u"FriendlyName"] = T::friendly_name();
    return run_registry_script(class_registry_script(T::registration()), names, mode);
}

template <class T>
object_map_entry object_entry() {
    return {T::class_id(), &standard_registration<T>, &create_class_factory, &create_object<T>};
}

class module {
public:
    explicit module(std::vector<object_map_entry> map);
    ~module();
    module(const module&) = delete;
    module& operator=(const module&) = delete;

    // Replacement names of every script the module runs, besides MODULE and MODULETYPE.
    void set_replacements(replacement_map names) { replacements_ = std::move(names); }
    // Module-wide entries (e.g. the application identity): registered before the
    // classes; removed after them, and only when removing the classes succeeded.
    void set_module_script(registry_script script) { module_script_ = std::move(script); }
    // A further step after the classes in both directions (e.g. the type library).
    void set_extra_registration(std::function<HRESULT(registrar_mode)> step) {
        extra_registration_ = std::move(step);
    }

    // DllGetClassObject: the entry's factory, created on first request and kept;
    // CLASS_E_CLASSNOTAVAILABLE for a CLSID not in the map.
    HRESULT get_class_object(REFCLSID clsid, REFIID riid, void** out);
    // DllCanUnloadNow: S_OK when no object lives and no LockServer holds the module.
    HRESULT can_unload_now() const;
    HRESULT register_server();
    HRESULT unregister_server();

    LONG lock_count() const { return module_lock_count(); }
    // The file this module was loaded from.
    std::filesystem::path path() const;
    // MODULE (the file), MODULETYPE ("InprocServer32") and the names set above.
    replacement_map replacements() const;
    const std::vector<object_map_entry>& object_map() const { return map_; }

private:
    HRESULT run_classes(registrar_mode mode, const replacement_map& names);

    std::vector<object_map_entry> map_;
    std::vector<IUnknown*> factories_;  // one per entry, null until asked for
    mutable std::mutex mutex_;
    replacement_map replacements_;
    registry_script module_script_;
    std::function<HRESULT(registrar_mode)> extra_registration_;
};

}  // namespace com::server
