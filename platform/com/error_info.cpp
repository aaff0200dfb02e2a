/*
 * Provides error objects and a per-thread error slot. error_object implements ICreateErrorInfo
 * setters and IErrorInfo getters over one error_details, with an atomic reference count.
 * SetErrorInfo stores a reference in the thread_local slot, and GetErrorInfo hands that reference
 * over and empties the slot, so each posted error is read once. report_error builds and posts an
 * error and returns the given HRESULT unchanged; take_error reads the posted error back into
 * error_details.
 */
#include "platform/com/error_info.h"

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/com_ptr.h"

namespace {

class error_object final : public ICreateErrorInfo, public IErrorInfo {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IErrorInfo) {
            *object = static_cast<IErrorInfo*>(this);
        } else if (riid == IID_ICreateErrorInfo) {
            *object = static_cast<ICreateErrorInfo*>(this);
        } else {
            *object = nullptr;
            // Unknown interfaces clear *object. A request for IUnknown returns the IErrorInfo
            // base, so the object has one identity whichever interface is asked for.
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The destructor is private, so reaching zero here is the only way the object is
        // destroyed.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetGUID(REFGUID guid) override {
        details_.guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR text) override { return set(details_.source, text); }
    HRESULT SetDescription(LPOLESTR text) override { return set(details_.description, text); }
    HRESULT SetHelpFile(LPOLESTR text) override { return set(details_.help_file, text); }
    HRESULT SetHelpContext(DWORD context) override {
        details_.help_context = context;
        return S_OK;
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid) return E_INVALIDARG;
        *guid = details_.guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return get(details_.source, out); }
    HRESULT GetDescription(BSTR* out) override { return get(details_.description, out); }
    HRESULT GetHelpFile(BSTR* out) override { return get(details_.help_file, out); }
    HRESULT GetHelpContext(DWORD* out) override {
        if (!out) return E_INVALIDARG;
        *out = details_.help_context;
        return S_OK;
    }

private:
    ~error_object() = default;

    static HRESULT set(std::u16string& field, LPCOLESTR text) {
        // Null text is stored as empty, and the getter then reports it as a null BSTR.
        field = text ? std::u16string(text) : std::u16string();
        return S_OK;
    }
    // Fields never set read as null, like an unset BSTR.
    static HRESULT get(const std::u16string& field, BSTR* out) {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        // An empty field reads as null with S_OK. A description set to "" therefore comes back
        // null.
        if (field.empty()) return S_OK;
        *out = com::alloc_bstr(field);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

    // Starts at 1, so the pointer handed out by CreateErrorInfo owns the only reference.
    std::atomic<ULONG> references_{1};
    com::error_details details_;
};

// Holds this thread's posted error until it is taken or replaced.
thread_local com::com_ptr<IErrorInfo> thread_error;

}  // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = new (std::nothrow) error_object;
    // nothrow turns an allocation failure into E_OUTOFMEMORY instead of an exception.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) {
    if (reserved != 0) return E_INVALIDARG;
    // Assigning releases any previous error, and a null info clears the slot.
    thread_error = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (reserved != 0) return E_INVALIDARG;
    *out = thread_error.detach();
    // The caller receives the slot's own reference. S_FALSE means nothing was posted.
    return *out ? S_OK : S_FALSE;
}

namespace com {

HRESULT report_error(HRESULT hr, const error_details& details) {
    com_ptr<ICreateErrorInfo> create;
    // If no error object can be created, nothing is posted, but hr is still returned.
    if (FAILED(CreateErrorInfo(create.put()))) return hr;
    create->SetGUID(details.guid);
    create->SetSource(const_cast<LPOLESTR>(details.source.c_str()));
    create->SetDescription(const_cast<LPOLESTR>(details.description.c_str()));
    create->SetHelpFile(const_cast<LPOLESTR>(details.help_file.c_str()));
    create->SetHelpContext(details.help_context);
    // The reference taken by as() is dropped when info goes out of scope, so the thread slot keeps
    // its own reference.
    if (auto info = create.as<IErrorInfo>()) SetErrorInfo(0, info.get());
    return hr;
}

bool take_error(error_details& out) {
    com_ptr<IErrorInfo> info;
    // S_FALSE (nothing posted) also returns false, and out is left unchanged.
    if (GetErrorInfo(0, info.put()) != S_OK) return false;
    error_details details;
    info->GetGUID(&details.guid);
    bstr text;
    // Each out() call frees the previous getter's text. A field read back as null gives an empty
    // string.
    if (SUCCEEDED(info->GetSource(text.out()))) details.source = text.str();
    if (SUCCEEDED(info->GetDescription(text.out()))) details.description = text.str();
    if (SUCCEEDED(info->GetHelpFile(text.out()))) details.help_file = text.str();
    info->GetHelpContext(&details.help_context);
    out = std::move(details);
    return true;
}

}  // namespace com
