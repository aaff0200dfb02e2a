#pragma once
// Apartments and activation: creating objects of in-process servers registered in
// HKCR (CLSID\{clsid}\InprocServer32 names the module file).
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/unknown.h"

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

// Initialises the calling thread's apartment. Calls are counted: the first gives S_OK,
// later ones S_FALSE; each success needs one CoUninitialize. Only single-threaded
// apartments exist here, so the threading flag is recorded but changes nothing.
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

// ProgID → CLSID through HKCR\<ProgID>\CLSID; a ProgID without a CLSID of its own is
// followed through its CurVer. Unknown → CO_E_CLASSSTRING.
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* clsid);
// HKCR\CLSID\{clsid}\ProgID; the text is task memory. Unknown → REGDB_E_CLASSNOTREG.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progid);
// "{...}" or else a ProgID. Malformed and unknown → CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
HRESULT IIDFromString(LPCOLESTR text, IID* iid);
// Task-memory text "{...}".
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
// Writes "{...}" into `buffer` (39 units with the terminator); returns the units
// written including the terminator, 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int capacity);

// Loads the class's module (once per process) and asks its DllGetClassObject.
//   not initialised                 → CO_E_NOTINITIALIZED
//   no HKCR\CLSID\{clsid}\InprocServer32 (or no path in it) → REGDB_E_CLASSNOTREG
//   module cannot be loaded          → CO_E_DLLNOTFOUND
//   module lacks DllGetClassObject  → CO_E_ERRORINDLL
//   otherwise what DllGetClassObject answers.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID riid,
                         void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid,
                         void** object);
// Asks each loaded module's DllCanUnloadNow and unloads those that answer S_OK.
void CoFreeUnusedLibraries();

namespace com {

// CLSIDFromString, then CoCreateInstance (in-process).
HRESULT create_instance(std::u16string_view clsid_or_progid, REFIID riid, void** object);

template <class T>
HRESULT create_instance(REFCLSID clsid, com_ptr<T>& out, IUnknown* outer = nullptr) {
    return CoCreateInstance(clsid, outer, CLSCTX_INPROC_SERVER, T::iid(), out.put_void());
}
template <class T>
HRESULT create_instance(std::u16string_view clsid_or_progid, com_ptr<T>& out) {
    return create_instance(clsid_or_progid, T::iid(), out.put_void());
}

// The file paths of the server modules the process has loaded, in load order.
std::vector<std::string> loaded_server_modules();

// Keeps the calling thread's apartment initialised for the scope.
class apartment {
public:
    apartment() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~apartment() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    apartment(const apartment&) = delete;
    apartment& operator=(const apartment&) = delete;
    HRESULT result() const { return hr_; }

private:
    HRESULT hr_;
};

}  // namespace com
