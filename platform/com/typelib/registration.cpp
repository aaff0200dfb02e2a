// Registration of type libraries under HKCR\TypeLib and their loading from modules.
#include <map>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/com/com_ptr.h"
#include "platform/com/typelib/library_object.h"
#include "platform/com/typelib/type_library.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;

namespace {

constexpr LCID default_lcid = 0x409;

// Lowercase hex with no padding, the form of the registry key names: 0x409 gives "409" and 0 gives
// "0".
std::u16string hex(unsigned value) { return platform::text::format(u"%x", value); }

// version_text(1, 0) gives "1.0" and version_text(1, 10) gives "1.a", the same hex form that
// parse_version reads back.
std::u16string version_text(WORD major, WORD minor) { return hex(major) + u"." + hex(minor); }

std::u16string typelib_key(REFGUID libid) { return u"TypeLib\\" + com::to_u16string(libid); }

// Accepts one to eight hex digits in either case; eight digits fit a 32-bit unsigned, so the loop
// cannot overflow. For example, "1A" gives 1 * 16 + 10 = 26. Any other character, a sign or a
// space included, rejects the whole text and leaves out unchanged.
bool parse_hex(std::u16string_view text, unsigned& out) {
    if (text.empty() || text.size() > 8) return false;
    unsigned value = 0;
    for (char16_t c : text) {
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0) return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    out = value;
    return true;
}

// Splits at the first dot, so "1.0" gives 1 and 0. Text with no dot, with a second dot ("1.0.1"
// fails on its minor part) or with a part above 0xFFFF ("10000.0") is rejected, and major and
// minor stay unchanged.
bool parse_version(std::u16string_view text, WORD& major, WORD& minor) {
    const auto dot = text.find(u'.');
    unsigned a = 0, b = 0;
    if (dot == std::u16string_view::npos || !parse_hex(text.substr(0, dot), a) ||
        !parse_hex(text.substr(dot + 1), b) || a > 0xFFFF || b > 0xFFFF)
        return false;
    major = static_cast<WORD>(a);
    minor = static_cast<WORD>(b);
    return true;
}

// Every registry failure, whatever its Status, becomes TYPE_E_REGISTRYACCESS.
HRESULT registry_error(Status status) {
    return status == Status::ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// Loaded libraries, shared while anyone holds them.
struct library_cache {
    std::mutex lock;
    // Raw pointers: the cache holds no reference. An entry is removed by the library's
    // final-release callback and can still be found while its object is being released, which is
    // why lookups go through try_add_ref.
    std::map<std::tuple<GUID, WORD, WORD>, com::typelib_internal::library_object*> entries;

    ~library_cache() { gone = true; }
    // A library released during the process's exit may outlive the cache.
    static inline bool gone = false;
};

// A function-local static, so the cache is built on first use; its destructor sets gone at exit.
library_cache& cache() {
    static library_cache instance;
    return instance;
}

HRESULT load_from_module(const std::filesystem::path& path,
                         com::typelib_internal::library_object** out) {
    *out = nullptr;
    // On success the module handle is moved into the library object that create builds from its
    // description.
    auto module = platform::process::Library::load(path);
    if (!module.loaded()) return TYPE_E_CANTLOADLIBRARY;
    // A module without the export gives a null entry, and an export that returns no description
    // counts the same; both, like any failure of create, come back as TYPE_E_CANTLOADLIBRARY.
    auto entry = reinterpret_cast<com::typelib_export>(module.symbol(com::typelib_export_name));
    const com::typelib_description* description = entry ? entry(1) : nullptr;
    if (!description) return TYPE_E_CANTLOADLIBRARY;
    const HRESULT hr =
        com::typelib_internal::library_object::create(*description, std::move(module), out);
    return FAILED(hr) ? TYPE_E_CANTLOADLIBRARY : hr;
}

// The module path registered for the library, with the version actually found.
HRESULT find_registration(REFGUID libid, WORD major, WORD minor, LCID lcid, std::u16string& path,
                          WORD& found_minor) {
    Key lib_key;
    // An absent LIBID key, or one whose version subkeys can't be listed, means the library is not
    // registered.
    if (Key::open(Hive::classes_root, typelib_key(libid), lib_key) != Status::ok)
        return TYPE_E_LIBNOTREGISTERED;
    std::vector<std::u16string> versions;
    if (lib_key.subkeys(versions) != Status::ok) return TYPE_E_LIBNOTREGISTERED;
    std::optional<WORD> best;
    // Picks the highest minor version at or above the one asked for, within the same major. With
    // keys "1.0", "1.5" and "2.0" and a request for 1.0, best becomes 5. Keys that don't parse as
    // versions are skipped.
    for (const std::u16string& v : versions) {
        WORD a = 0, b = 0;
        if (parse_version(v, a, b) && a == major && b >= minor && (!best || b > *best)) best = b;
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;

    Key version_key;
    if (lib_key.open_subkey(version_text(major, *best), version_key) != Status::ok)
        return TYPE_E_LIBNOTREGISTERED;
    // The user's and the system's default locale are this build's default, English (US).
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) lcid = default_lcid;
    // Candidates in order: the exact locale, its low ten bits, the neutral "0", then every locale
    // registered under the version. For 0x407 they are "407", "7", "0" and then whatever is
    // registered, such as "409"; a repeated name is simply tried again.
    std::vector<std::u16string> candidates = {hex(lcid), hex(lcid & 0x3FFu), u"0"};
    // A library has one module here, whatever locale it was registered for.
    std::vector<std::u16string> registered;
    // A failed listing just adds no registered locales to the candidates.
    version_key.subkeys(registered);
    candidates.insert(candidates.end(), registered.begin(), registered.end());
    // The first candidate whose platform subkey holds a non-empty default value gives the path;
    // found_minor is set only on that success.
    for (const std::u16string& candidate : candidates) {
        Key platform_key;
        if (version_key.open_subkey(candidate + u"\\" + com::typelib_platform_key, platform_key) !=
            Status::ok)
            continue;
        if (platform_key.get_string(u"", path) == Status::ok && !path.empty()) {
            found_minor = *best;
            return S_OK;
        }
    }
    return TYPE_E_LIBNOTREGISTERED;
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** out) {
    // Takes the module path directly and reads no registry; the module must export a library
    // description.
    if (!path || !out) return E_INVALIDARG;
    com::typelib_internal::library_object* library = nullptr;
    const HRESULT hr =
        load_from_module(std::filesystem::path(platform::text::utf16_to_utf8(path)), &library);
    *out = library;
    return hr;
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    library_cache& c = cache();
    {
        // A library in use answers before the registry is read: the newest loaded minor
        // version that satisfies the request.
        std::lock_guard guard(c.lock);
        // upper_bound with minor 0xFFFF lands just past the last entry for this libid and major,
        // so walking back visits their minors from highest down. The walk stops at the first entry
        // of another library, another major or a minor below the request. An entry whose object is
        // already in its final release fails try_add_ref, and the next lower minor is tried.
        for (auto it = c.entries.upper_bound(std::make_tuple(libid, major, WORD{0xFFFF}));
             it != c.entries.begin();) {
            --it;
            const auto& [cached_libid, cached_major, cached_minor] = it->first;
            if (!(cached_libid == libid) || cached_major != major || cached_minor < minor) break;
            if (it->second->try_add_ref()) {
                *out = it->second;
                return S_OK;
            }
        }
    }
    // The registry is read without the lock held.
    std::u16string path;
    WORD found_minor = 0;
    HRESULT hr = find_registration(libid, major, minor, lcid, path, found_minor);
    if (FAILED(hr)) return hr;

    const auto key = std::make_tuple(libid, major, found_minor);
    // The lock is taken again and the key looked up anew, because another thread may have loaded
    // the same version between the two locked sections. Loading then happens under the lock, so
    // two callers can't both load it.
    std::lock_guard guard(c.lock);
    if (auto it = c.entries.find(key); it != c.entries.end() && it->second->try_add_ref()) {
        *out = it->second;
        return S_OK;
    }
    com::typelib_internal::library_object* library = nullptr;
    hr = load_from_module(std::filesystem::path(platform::text::utf16_to_utf8(path)), &library);
    if (FAILED(hr)) return hr;
    // A module whose embedded library has a different LIBID from the one the registration claims
    // is released and reported as unloadable.
    if (!(library->description().libid == libid)) {
        library->Release();
        return TYPE_E_CANTLOADLIBRARY;
    }
    // On final release the entry is erased only if it still points to this object, because a later
    // load may already have replaced a dying object's entry. The gone flag keeps the callback off
    // a destroyed cache during exit.
    library->on_final_release([key](com::typelib_internal::library_object* self) {
        if (library_cache::gone) return;
        library_cache& c = cache();
        std::lock_guard guard(c.lock);
        if (auto it = c.entries.find(key); it != c.entries.end() && it->second == self)
            c.entries.erase(it);
    });
    // operator[] also overwrites an entry whose object failed try_add_ref above; the cache keeps
    // no reference of its own.
    c.entries[key] = library;
    *out = library;
    return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* lib, LPCOLESTR full_path, LPCOLESTR help_dir) {
    if (!lib || !full_path) return E_INVALIDARG;
    TLIBATTR* attr = nullptr;
    HRESULT hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) return hr;
    // TLIBATTR is copied so that its fields can still be used after it is handed back.
    const TLIBATTR a = *attr;
    lib->ReleaseTLibAttr(attr);

    com::bstr name, help;
    // Index -1 asks for the library's own name and doc string. The doc string becomes the version
    // key's default value when it is not empty; otherwise the name does.
    hr = lib->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr);
    if (FAILED(hr)) return hr;

    const std::u16string libid = com::to_u16string(a.guid);
    const std::u16string version = version_text(a.wMajorVerNum, a.wMinorVerNum);
    std::u16string folder(help_dir ? help_dir : u"");
    // With no help folder given, the folder that holds full_path is written as HELPDIR.
    if (folder.empty()) {
        const auto parent =
            std::filesystem::path(platform::text::utf16_to_utf8(full_path)).parent_path();
        folder = platform::text::utf8_to_utf16(parent.string());
    }

    Key version_key, key;
    // Writes TypeLib\{libid}\{major.minor} with its FLAGS, HELPDIR and {lcid}\{platform key}
    // entries. The first failing step stops the rest and returns TYPE_E_REGISTRYACCESS, and
    // whatever was already written stays.
    Status s = Key::create(Hive::classes_root, typelib_key(a.guid) + u"\\" + version, version_key);
    if (s == Status::ok) s = version_key.set_string(u"", help.empty() ? name.view() : help.view());
    if (s == Status::ok) s = version_key.create_subkey(u"FLAGS", key);
    if (s == Status::ok) s = key.set_string(u"", hex(a.wLibFlags));
    if (s == Status::ok) s = version_key.create_subkey(u"HELPDIR", key);
    if (s == Status::ok) s = key.set_string(u"", folder);
    if (s == Status::ok)
        s = version_key.create_subkey(hex(a.lcid) + u"\\" + com::typelib_platform_key, key);
    if (s == Status::ok) s = key.set_string(u"", full_path);
    if (s != Status::ok) return registry_error(s);

    // GetTypeInfoCount is read on each pass. A type whose info or attributes can't be read is
    // skipped without failing the registration.
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        com::com_ptr<ITypeInfo> info;
        if (FAILED(lib->GetTypeInfo(i, info.put()))) continue;
        TYPEATTR* type_attr = nullptr;
        if (FAILED(info->GetTypeAttr(&type_attr))) continue;
        const TYPEATTR t = *type_attr;
        info->ReleaseTypeAttr(type_attr);
        // Only dispinterfaces and interfaces marked oleautomation get Interface entries; records,
        // classes and other interfaces are skipped.
        if (t.typekind != TKIND_DISPATCH && t.typekind != TKIND_INTERFACE) continue;
        if (t.typekind == TKIND_INTERFACE && !(t.wTypeFlags & TYPEFLAG_FOLEAUTOMATION)) continue;

        com::bstr type_name;
        info->GetDocumentation(MEMBERID_NIL, type_name.out(), nullptr, nullptr, nullptr);
        // Interfaces that reach this point all carry the oleautomation flag, so they get
        // CLSID_PSOAInterface. Dispinterfaces also get it when marked dual, and get
        // CLSID_PSDispatch otherwise.
        const bool dual_or_automation =
            (t.wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION)) != 0;
        const std::u16string proxy = com::to_u16string(dual_or_automation ? com::CLSID_PSOAInterface
                                                                          : com::CLSID_PSDispatch);

        Key interface_key;
        s = Key::create(Hive::classes_root, u"Interface\\" + com::to_u16string(t.guid),
                        interface_key);
        if (s == Status::ok) s = interface_key.set_string(u"", type_name.view());
        if (s == Status::ok) s = interface_key.create_subkey(u"ProxyStubClsid32", key);
        if (s == Status::ok) s = key.set_string(u"", proxy);
        if (s == Status::ok) s = interface_key.create_subkey(u"TypeLib", key);
        if (s == Status::ok) s = key.set_string(u"", libid);
        if (s == Status::ok) s = key.set_string(u"Version", version);
        // A registry failure on any interface stops the loop, and the interfaces written before it
        // stay registered.
        if (s != Status::ok) return registry_error(s);
    }
    return S_OK;
}

// The SYSKIND argument is ignored, and a missing version key returns TYPE_E_REGISTRYACCESS before
// anything is deleted.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, SYSKIND) {
    const std::u16string lib_path = typelib_key(libid);
    const std::u16string version = version_text(major, minor);
    Key version_key;
    if (Key::open(Hive::classes_root, lib_path + u"\\" + version, version_key) != Status::ok)
        return TYPE_E_REGISTRYACCESS;

    // The interfaces that belong to this library and version.
    Key interfaces;
    // Removes every Interface entry whose TypeLib default names this LIBID, compared without
    // regard to case. An entry that records another version is kept; one with no readable or
    // parsable Version is removed as well.
    if (Key::open(Hive::classes_root, u"Interface", interfaces) == Status::ok) {
        std::vector<std::u16string> iids;
        interfaces.subkeys(iids);
        const std::u16string libid_text = com::to_u16string(libid);
        for (const std::u16string& iid : iids) {
            Key typelib;
            std::u16string owner, owner_version;
            if (interfaces.open_subkey(iid + u"\\TypeLib", typelib) != Status::ok) continue;
            if (typelib.get_string(u"", owner) != Status::ok ||
                !platform::text::equals_no_case(owner, libid_text))
                continue;
            WORD a = 0, b = 0;
            if (typelib.get_string(u"Version", owner_version) == Status::ok &&
                parse_version(owner_version, a, b) && (a != major || b != minor))
                continue;
            interfaces.delete_subkey_tree(iid);
        }
    }

    // hex(lcid) names the locale key, so locale 0 removes "0" and 0x409 removes "409". The locale
    // key itself goes only when its platform subkey was its last child.
    const std::u16string locale = hex(lcid);
    Key locale_key;
    if (version_key.open_subkey(locale, locale_key) == Status::ok) {
        locale_key.delete_subkey_tree(com::typelib_platform_key);
        std::vector<std::u16string> rest;
        if (locale_key.subkeys(rest) == Status::ok && rest.empty())
            version_key.delete_subkey_tree(locale);
    }
    std::vector<std::u16string> rest;
    version_key.subkeys(rest);
    // FLAGS and HELPDIR don't count as locales; any other subkey keeps the version key alive.
    bool locales_left = false;
    for (const std::u16string& k : rest)
        if (!platform::text::equals_no_case(k, u"FLAGS") &&
            !platform::text::equals_no_case(k, u"HELPDIR"))
            locales_left = true;
    // With the last locale gone the version key goes, and with the last version gone the LIBID key
    // goes too.
    if (!locales_left) {
        Key lib_key;
        if (Key::open(Hive::classes_root, lib_path, lib_key) == Status::ok) {
            lib_key.delete_subkey_tree(version);
            std::vector<std::u16string> versions;
            if (lib_key.subkeys(versions) == Status::ok && versions.empty())
                platform::registry::delete_key_tree(Hive::classes_root, lib_path);
        }
    }
    return S_OK;
}

namespace com {

// Builds an ITypeLib from the description and registers it with no help folder, so HELPDIR becomes
// the module's folder.
HRESULT register_type_library(const typelib_description& library,
                              const std::filesystem::path& module_path) {
    com_ptr<ITypeLib> lib;
    HRESULT hr = create_type_library(library, lib.put());
    if (FAILED(hr)) return hr;
    return RegisterTypeLib(lib.get(), platform::text::utf8_to_utf16(module_path.string()).c_str(),
                           nullptr);
}

HRESULT unregister_type_library(const typelib_description& library) {
    // Removes the version and locale named in the description; UnRegisterTypeLib ignores the
    // SYSKIND passed.
    return UnRegisterTypeLib(library.libid, library.major, library.minor, library.lcid, SYS_WIN64);
}

}  // namespace com
