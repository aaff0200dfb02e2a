// Loading of in-process servers: one entry per module file for the life of the
// process (or until CoFreeUnusedLibraries finds the module idle).
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/apartment_state.h"
#include "platform/com/module_exports.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

namespace reg = platform::registry;

namespace {

struct loaded_module {
    std::filesystem::path path;
    platform::process::Library library;
    DllGetClassObjectFunction get_class_object = nullptr;
    DllCanUnloadNowFunction can_unload_now = nullptr;
};

struct module_table {
    // Recursive: a server's entry points may create objects of other servers.
    std::recursive_mutex mutex;
    std::vector<loaded_module> modules;
};

module_table& table() {
    // Never destroyed: servers stay loaded until the process ends, whatever order
    // static destructors run in.
    static auto* instance = new module_table;
    return *instance;
}

std::filesystem::path normalised(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical;
}

HRESULT server_path(REFCLSID clsid, std::filesystem::path& out) {
    reg::Key key;
    std::u16string path;
    if (reg::Key::open(reg::Hive::classes_root,
                       u"CLSID\\" + com::to_u16string(clsid) + u"\\InprocServer32",
                       key) != reg::Status::ok ||
        key.get_string(u"", path) != reg::Status::ok || path.empty())
        return REGDB_E_CLASSNOTREG;
    out = platform::text::utf16_to_utf8(path);
    return S_OK;
}

// The table's entry for `path`, loading the module on first use.
HRESULT module_for(const std::filesystem::path& path, loaded_module*& out) {
    auto& modules = table().modules;
    const auto key = normalised(path);
    for (auto& module : modules) {
        if (module.path == key) {
            out = &module;
            return S_OK;
        }
    }
    auto library = platform::process::Library::load(key);
    if (!library.loaded()) return CO_E_DLLNOTFOUND;
    auto get = reinterpret_cast<DllGetClassObjectFunction>(
        library.symbol(com::dll_get_class_object_name));
    // A library that is not a server is let go at once.
    if (!get) return CO_E_ERRORINDLL;
    auto can_unload = reinterpret_cast<DllCanUnloadNowFunction>(
        library.symbol(com::dll_can_unload_now_name));
    modules.push_back({key, std::move(library), get, can_unload});
    out = &modules.back();
    return S_OK;
}

}  // namespace

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!com::detail::apartment_initialized()) return CO_E_NOTINITIALIZED;
    if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    std::filesystem::path path;
    HRESULT hr = server_path(clsid, path);
    if (FAILED(hr)) return hr;
    // The table's lock keeps CoFreeUnusedLibraries out while the module's code runs: a
    // factory holds no lock on its module.
    std::lock_guard lock(table().mutex);
    loaded_module* module = nullptr;
    hr = module_for(path, module);
    if (FAILED(hr)) return hr;
    return module->get_class_object(clsid, riid, object);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Held until the new object (which locks its module) exists.
    std::lock_guard lock(table().mutex);
    com::com_ptr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
    if (FAILED(hr)) return hr;
    hr = factory->CreateInstance(outer, riid, object);
    factory = nullptr;  // the factory's code, too, runs before the lock goes
    return hr;
}

void CoFreeUnusedLibraries() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::erase_if(t.modules, [](loaded_module& module) {
        // A module without DllCanUnloadNow cannot say it is idle: it stays.
        return module.can_unload_now && module.can_unload_now() == S_OK;
    });
}

namespace com {

HRESULT create_instance(std::u16string_view clsid_or_progid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    const std::u16string text(clsid_or_progid);
    HRESULT hr = CLSIDFromString(text.c_str(), &clsid);
    if (FAILED(hr)) return hr;
    return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object);
}

std::vector<std::string> loaded_server_modules() {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::string> paths;
    for (const auto& module : t.modules) paths.push_back(module.path.string());
    return paths;
}

}  // namespace com
