// The document object: IDispatch answered from the library description below.
#include "host/html_document.h"

#include <thread>

#include "platform/com/error_info.h"
#include "platform/com/server/object.h"
#include "platform/com/typelib/type_library.h"
#include "platform/text/text.h"

namespace host {
namespace {

constexpr GUID LIBID_HostDocument = com::guid("{0F5C8A2D-7E41-4B9A-8D36-5B2C1E9F7A04}");
// execScript returns this when it is called off the GUI thread.
constexpr HRESULT RPC_E_WRONG_THREAD = make_hresult(0x8001010E);

const com::typelib_description& document_library() {
    // The dispatch IDs 1 to 3 given here are the ones GetIDsOfNames hands out and Invoke
    // dispatches on. URL and title are read-only properties; execScript is a method whose second
    // parameter is the return value.
    static const com::typelib_description library{
        u"HostDocument", LIBID_HostDocument, 1, 0, 0, u"Host document 1.0",
        {com::dual_interface<IHtmlDocument>(
            IID_IHtmlDocument, u"IHtmlDocument", u"The page shown in the host's view",
            {com::propget(1, u"URL", &IHtmlDocument::get_URL, {com::retval(u"url")},
                          u"address of the page"),
             com::propget(2, u"title", &IHtmlDocument::get_title, {com::retval(u"title")},
                          u"title of the page"),
             com::method(3, u"execScript", &IHtmlDocument::execScript,
                         {com::in(u"code"), com::retval(u"result")},
                         u"runs JavaScript in the page and returns its value as text")})}};
    return library;
}

// The type information is built once per process and kept.
ITypeInfo* document_type_info() {
    // The static initialiser runs once, on first use. If building fails, the null result is kept
    // for the life of the process and every later call sees it.
    static ITypeInfo* info = [] {
        com::com_ptr<ITypeLib> lib;
        ITypeInfo* found = nullptr;
        // `found` keeps the reference that GetTypeInfoOfGuid gave it; the library pointer is
        // released when the lambda returns.
        if (SUCCEEDED(com::create_type_library(document_library(), lib.put())))
            lib->GetTypeInfoOfGuid(IID_IHtmlDocument, &found);
        return found;
    }();
    return info;
}

// The IDispatch side is served by the built type information: names and calls go through
// ITypeInfo, which calls back into the IHtmlDocument methods below.
class HtmlDocument : public com::server::object<HtmlDocument, IHtmlDocument> {
public:
    static constexpr bool locks_module = false;
    static constexpr bool aggregatable = false;

    // The constructing thread is taken to be the GUI thread, so create_html_document must run
    // there for execScript to work.
    explicit HtmlDocument(DocumentSource* source)
        : source_(source), gui_thread_(std::this_thread::get_id()) {}

    // There is one type information, at index 0, the only index GetTypeInfo accepts.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (!count) return E_INVALIDARG;
        *count = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_INVALIDARG;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        ITypeInfo* type = document_type_info();
        if (!type) return E_UNEXPECTED;
        // The caller gets its own reference, and the static one stays held.
        type->AddRef();
        *info = type;
        return S_OK;
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                          DISPID* dispids) override {
        // IDispatch requires IID_NULL as the riid here; anything else is refused.
        if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* type = document_type_info();
        return type ? type->GetIDsOfNames(names, count, dispids) : E_UNEXPECTED;
    }
    HRESULT Invoke(DISPID member, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* arg_error) override {
        if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* type = document_type_info();
        if (!type) return E_UNEXPECTED;
        // This object is passed as IHtmlDocument, so ITypeInfo::Invoke reaches get_URL, get_title
        // and execScript through that vtable and does the argument conversion itself.
        return type->Invoke(static_cast<IHtmlDocument*>(this), member, flags, params, result,
                            excep, arg_error);
    }

    HRESULT get_URL(BSTR* url) override {
        // The UTF-8 text from the source becomes UTF-16 for the returned BSTR.
        return com::return_bstr(platform::text::utf8_to_utf16(source_->document_uri()), url);
    }
    HRESULT get_title(BSTR* title) override {
        return com::return_bstr(platform::text::utf8_to_utf16(source_->document_title()), title);
    }
    HRESULT execScript(BSTR code, BSTR* result) override {
        // The result is cleared before any check that can fail, so on error the caller never sees
        // a leftover pointer.
        if (!result) return E_POINTER;
        *result = nullptr;
        // The page lives on the GUI thread; other threads post there first.
        if (std::this_thread::get_id() != gui_thread_)
            return fail(RPC_E_WRONG_THREAD, u"execScript runs on the GUI thread only");
        std::string value, error;
        // run_script fills `value` on success or `error` on failure, and the error text becomes
        // the description reported with E_FAIL.
        if (!source_->run_script(platform::text::utf16_to_utf8(com::bstr_view(code)), value, error))
            return fail(E_FAIL, platform::text::utf8_to_utf16(error));
        return com::return_bstr(platform::text::utf8_to_utf16(value), result);
    }

private:
    // This sets the source to "execScript" and passes hr and the description to com::report_error,
    // returning whatever that returns.
    static HRESULT fail(HRESULT hr, std::u16string description) {
        com::error_details details;
        details.source = u"execScript";
        details.description = std::move(description);
        return com::report_error(hr, details);
    }

    // This object never deletes the source, so the source must outlive every call on the document.
    DocumentSource* source_;
    std::thread::id gui_thread_;
};

}  // namespace

IHtmlDocument* create_html_document(DocumentSource* source) {
    auto* document = new HtmlDocument(source);
    // The pointer is handed out after one AddRef, which the caller's Release balances.
    document->AddRef();
    return document;
}

}  // namespace host
