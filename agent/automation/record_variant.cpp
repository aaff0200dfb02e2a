/*
 * Moves a record that a status method filled into a VT_RECORD VARIANT. pack_record gets the
 * record's IRecordInfo from the registered Communicator library and has it deep-copy the record
 * into memory the VARIANT owns. It then frees the original record's BSTR fields using the module's
 * built-in description. The texts are released on every path after VariantInit, so afterwards the
 * caller's record holds no live strings.
 */
#include "agent/automation/record_variant.h"

#include "agent/automation/communicator_ids.h"
#include "agent/automation/communicator_typelib.h"
#include "platform/com/com_ptr.h"

namespace {

// Frees the texts of a record through the module's own description, which needs no
// registration (the registered one may be missing when this runs).
void release_texts(const GUID& record_guid, void* record) {
    // Only the entry whose kind is a record and whose GUID matches is used. An unknown GUID
    // matches nothing, so no text is freed.
    for (const auto& type : communicator_typelib().types) {
        if (type.kind != TKIND_RECORD || !(type.guid == record_guid)) continue;
        for (const auto& field : type.fields) {
            // Only BSTRs held directly in the record are freed. A field with indirections, such as
            // a pointer to a BSTR, is left alone.
            if (field.type.vt == VT_BSTR && field.type.indirections == 0) {
                // The field's offset from the description is applied to the raw record. This is
                // why records.h pins its C++ offsets to the same values.
                auto* text = reinterpret_cast<BSTR*>(static_cast<char*>(record) + field.offset);
                SysFreeString(*text);
                *text = nullptr;
            }
        }
    }
}

}  // namespace

HRESULT pack_record(const GUID& record_guid, void* record, HRESULT filled, VARIANT* out) {
    VariantInit(out);
    // A failed fill is packed as nothing, but whatever texts it had already allocated are still
    // freed here.
    if (FAILED(filled)) {
        release_texts(record_guid, record);
        return filled;
    }
    com::com_ptr<IRecordInfo> info;
    HRESULT hr = GetRecordInfoFromGuids(LIBID_Communicator, Communicator_major_version,
                                        Communicator_minor_version, Communicator_lcid, record_guid,
                                        info.put());
    PVOID copy = nullptr;
    // The copy is taken before release_texts runs below, so the VARIANT gets texts of its own
    // rather than the ones about to be freed.
    if (SUCCEEDED(hr)) hr = info->RecordCreateCopy(record, &copy);
    release_texts(record_guid, record);
    if (FAILED(hr)) return hr;
    out->vt = VT_RECORD;
    out->pvRecord = copy;
    // detach hands the IRecordInfo reference to the VARIANT, and clearing the VARIANT releases it.
    out->pRecInfo = info.detach();
    // Returns the fill's own code, so a success code other than S_OK passes through to the caller.
    return filled;
}
