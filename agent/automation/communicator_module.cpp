/*
 * Builds the in-process COM server for the Communicator library. It is made from an object map of
 * three classes, registry replacements for %APPID% and %MODULEGUID%, an AppID key script and an
 * extra step that registers the type library. If any part of construction throws, server_ stays
 * empty. Every entry point then returns E_UNEXPECTED, except can_unload_now, which returns S_OK.
 */
#include "agent/automation/communicator_module.h"

#include <exception>

#include "agent/automation/agent.h"
#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_typelib.h"
#include "agent/automation/config.h"
#include "agent/automation/os_info.h"
#include "platform/com/typelib/type_library.h"
#include "platform/locale/locale.h"

namespace {

using com::server::key_mode;
using com::server::registry_key;
using com::server::registry_script;
using com::server::registry_value;

// The application identity, under HKCR.
registry_script application_identity_script() {
    // %APPID% in these keys is replaced by the string form of APPID_Communicator, as set in the
    // constructor.
    registry_script script;
    script.keys.push_back(
        {u"AppID",
         key_mode::no_remove,
         {},
         {{u"%APPID%", key_mode::normal, {registry_value::string(u"", u"Communicator")}, {}},
          {u"Communicator.DLL",
           key_mode::normal,
           {registry_value::string(u"AppID", u"%APPID%")},
           {}}}});
    return script;
}

}  // namespace

std::vector<com::server::object_map_entry> CCommunicatorModule::communicator_object_map() {
    return {
        com::server::object_entry<COSInfo>(),
        com::server::object_entry<CAgent>(),
        com::server::object_entry<CConfig>(),
    };
}

CCommunicatorModule::CCommunicatorModule(object_map_builder object_map) {
    try {
        server_.emplace(object_map());
        server_->set_replacements({{u"APPID", com::to_u16string(APPID_Communicator)},
                                   {u"MODULEGUID", com::to_u16string(LIBID_Communicator)}});
        server_->set_module_script(application_identity_script());
        // The callback is stored inside *server_, so the captured pointer stays valid for as long
        // as the callback can run.
        com::server::module* server = &*server_;
        server_->set_extra_registration([server](com::server::registrar_mode mode) {
            // Registration needs the module's path to record where the library lives.
            // Unregistration needs only the library itself.
            if (mode == com::server::registrar_mode::register_entries)
                return com::register_type_library(communicator_typelib(), server->path());
            return com::unregister_type_library(communicator_typelib());
        });
    } catch (const std::exception&) {
        // An empty server_ is the failure state that every entry point checks.
        server_.reset();
    }
}

HRESULT CCommunicatorModule::get_class_object(REFCLSID clsid, REFIID riid, void** out) {
    if (!server_) {
        // The out-pointer is cleared on failure, as COM expects.
        if (out) *out = nullptr;
        return E_UNEXPECTED;
    }
    return server_->get_class_object(clsid, riid, out);
}

HRESULT CCommunicatorModule::can_unload_now() const {
    // With no server, no objects can exist, so the DLL may be unloaded.
    return server_ ? server_->can_unload_now() : S_OK;
}

HRESULT CCommunicatorModule::register_server() {
    if (!server_) return E_UNEXPECTED;
    // This object lives until the call returns, so whatever it sets applies to the whole
    // registration.
    platform::locale::SystemDefaultThreadLocale system_locale;
    return server_->register_server();
}

HRESULT CCommunicatorModule::unregister_server() {
    if (!server_) return E_UNEXPECTED;
    platform::locale::SystemDefaultThreadLocale system_locale;
    return server_->unregister_server();
}
