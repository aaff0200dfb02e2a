/*
 * Implements "Communicator.OSInfo" with two ProgIDs, apartment threading, and IOSInfo as its one
 * dual interface plus class information. Each put copies the client's BSTR into the object's own
 * UTF-16 text, and each get returns a newly allocated BSTR.
 */
#include "agent/automation/os_info.h"

#include <new>

#include "agent/automation/class_info_table.h"

namespace {

HRESULT copy_out(const std::u16string& text, BSTR* out) {
    if (!out) return E_POINTER;
    // An empty text still gives a real (zero-length) BSTR.
    *out = com::alloc_bstr(text);
    // The caller owns the new BSTR. A null result from allocation is the only failure after the
    // pointer check.
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT store(std::u16string& text, BSTR value) {
    try {
        // The temporary string is built before the assignment, so if building it throws, the old
        // text stays as it was.
        text = std::u16string(com::bstr_view(value));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace

com::server::class_registration COSInfo::registration() {
    return {CLSID_COSInfo, u"Communicator.OSInfo.1", u"Communicator.OSInfo", u"apartment",
            LIBID_Communicator};
}

COSInfo::table_type COSInfo::interface_table() {
    return single_dual_interface_table<
        COSInfo, IOSInfo, com::provide_class_info_impl<LIBID_Communicator, CLSID_COSInfo>>();
}

HRESULT COSInfo::get_Name(BSTR* pVal) { return copy_out(name_, pVal); }
HRESULT COSInfo::put_Name(BSTR value) { return store(name_, value); }
HRESULT COSInfo::get_Revision(BSTR* pVal) { return copy_out(revision_, pVal); }
HRESULT COSInfo::put_Revision(BSTR value) { return store(revision_, value); }
