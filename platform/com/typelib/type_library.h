#pragma once
// Type libraries: built from a description, embedded in a module, registered under
// HKCR\TypeLib and loaded through that registration.
//
// Registration entries (all REG_SZ, key names of versions and locales in hex):
//   TypeLib\{LIBID}\<major>.<minor>            (default) = help string (else the name)
//   TypeLib\{LIBID}\<major>.<minor>\FLAGS      (default) = "0"
//   TypeLib\{LIBID}\<major>.<minor>\HELPDIR    (default) = help folder (else the module's folder)
//   TypeLib\{LIBID}\<major>.<minor>\<lcid>\linux64   (default) = module path
//   Interface\{IID}                            (default) = interface name
//   Interface\{IID}\ProxyStubClsid32           (default) = the automation proxy's CLSID
//   Interface\{IID}\TypeLib                    (default) = {LIBID}, Version = "<major>.<minor>"
// <lcid> is the library's own locale ("409" for 1033, "0" for neutral). "linux64" stands
// where Windows has "win32"/"win64": the platform of the module.
#include <filesystem>

#include "platform/com/typelib/description.h"

// Loads the library a module embeds (its QuorvexTypeLib export). The module stays
// loaded while the library is held. TYPE_E_CANTLOADLIBRARY when the module cannot be
// loaded or embeds no sound library.
HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** out);
// Finds the module through HKCR\TypeLib: the same major version with the highest minor
// version not below `minor`; the locale key `lcid` (the user's or system default locale
// meaning 409), else its language, else 0, else any locale the version is registered for.
// TYPE_E_LIBNOTREGISTERED when nothing fits. A library is loaded once and shared while
// anyone holds it.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);
// Writes the entries above for `lib`, located in the module at `full_path`.
HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir);
// Removes the library's locale entry, the version key once no locale is left, the
// LIBID key once no version is left, and the Interface keys that name this library and
// version. TYPE_E_REGISTRYACCESS when the library is not registered.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

namespace com {

inline constexpr const char16_t* typelib_platform_key = u"linux64";
// The proxy/stub classes of automation interfaces: dual and oleautomation ones, and
// dispinterfaces.
inline constexpr CLSID CLSID_PSOAInterface = com::guid("{00020424-0000-0000-C000-000000000046}");
inline constexpr CLSID CLSID_PSDispatch = com::guid("{00020420-0000-0000-C000-000000000046}");

// An ITypeLib over a description that outlives it (typically the module's own).
// E_INVALIDARG when the description does not validate.
HRESULT create_type_library(const typelib_description& library, ITypeLib** out);

// Registration of a module's own library, for its DllRegisterServer/DllUnregisterServer.
HRESULT register_type_library(const typelib_description& library,
                              const std::filesystem::path& module_path);
HRESULT unregister_type_library(const typelib_description& library);

}  // namespace com
