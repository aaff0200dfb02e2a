#pragma once
// The page shown in the view as an automation object: what page handlers receive as
// the browser's current document.
#include <string>

#include "platform/com/unknown.h"

namespace host {

inline constexpr IID IID_IHtmlDocument = com::guid("{6D1B3C0E-52A7-4F0B-9C1E-3A8F2E7D4B61}");

struct IHtmlDocument : IDispatch {
    static constexpr const IID& iid() { return IID_IHtmlDocument; }
    virtual HRESULT get_URL(BSTR* url) = 0;
    virtual HRESULT get_title(BSTR* title) = 0;
    // Runs JavaScript in the page (GUI thread only) and gives its result as text.
    virtual HRESULT execScript(BSTR code, BSTR* result) = 0;

protected:
    ~IHtmlDocument() = default;
};

// What the document asks of the view it belongs to.
class DocumentSource {
public:
    virtual std::string document_uri() = 0;
    virtual std::string document_title() = 0;
    // The script's value as text (undefined and null give an empty text); false with
    // `error` set when the script throws or the page is gone.
    virtual bool run_script(const std::string& code, std::string& result, std::string& error) = 0;

protected:
    ~DocumentSource() = default;
};

// A new document object over `source` (one reference for the caller); the source must
// outlive every reference.
IHtmlDocument* create_html_document(DocumentSource* source);

}  // namespace host
