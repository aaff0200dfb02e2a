// A minimal in-process server: one class, registered with the standard entries and an
// application identity.
#include "platform/com/error_info.h"
#include "platform/com/server/module.h"
#include "platform/com/server/object.h"
#include "platform/com/testing/test_server.h"

namespace com_test {
namespace {

// Each instance keeps its own count_, so two separately created counters each start again from
// zero.
class CCounter final : public com::server::object<CCounter, ICounter> {
public:
    static const CLSID& class_id() { return CLSID_Counter; }
    static std::u16string friendly_name() { return u"Counter Object"; }
    // The registration entry links the CLSID to both the versioned and the version-independent
    // ProgID declared in the header.
    static com::server::class_registration registration() {
        com::server::class_registration info;
        info.clsid = CLSID_Counter;
        info.progid = counter_progid;
        info.version_independent_progid = counter_vi_progid;
        return info;
    }

    // Pre-increment means the first call reports 1, the second 2, and so on, for this instance
    // only.
    HRESULT Increment(LONG* value) override {
        if (!value) return E_POINTER;
        *value = ++count_;
        return S_OK;
    }
    // The lock count is read at the moment of the call, so a caller sees the module's state while
    // still holding this object.
    HRESULT ModuleLocks(LONG* count) override {
        if (!count) return E_POINTER;
        *count = com::server::module_lock_count();
        return S_OK;
    }

    HRESULT Fail(LPCOLESTR description) override {
        // A null description becomes an empty string, so report_error always receives a valid text
        // pointer along with E_FAIL.
        return com::report_error(E_FAIL, {GUID_NULL, {}, description ? description : u"", {}, 0});
    }

private:
    LONG count_ = 0;
};

// The outer AppID key is marked no_remove and the %APPID% subkey normal; the subkey's unnamed
// value is the server's display name.
com::server::registry_script application_identity() {
    using com::server::key_mode;
    using com::server::registry_value;
    com::server::registry_script script;
    script.keys.push_back(
        {u"AppID",
         key_mode::no_remove,
         {},
         {{u"%APPID%", key_mode::normal, {registry_value::string(u"", u"Counter Server")}, {}}}});
    return script;
}

class counter_server : public com::server::module {
public:
    counter_server() : module({com::server::object_entry<CCounter>()}) {
        // %APPID% in the module script is replaced by the string form of APPID_TestServer.
        set_replacements({{u"APPID", com::to_u16string(APPID_TestServer)}});
        set_module_script(application_identity());
    }
};

counter_server server_module;

}  // namespace
}  // namespace com_test

QUORVEX_COM_MODULE_EXPORTS(com_test::server_module)
