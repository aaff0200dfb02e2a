#pragma once
// Records for script callers: the record a status method fills travels back in a
// VARIANT of type VT_RECORD that owns a copy of it.
#include "platform/com/typelib/record_info.h"
#include "platform/com/variant.h"

// Packs `record` (of the Communicator library's record type `record_guid`, just filled
// by a call that returned `filled`) into `out`.
// On failure of that call `out` is left VT_EMPTY and `filled` is returned. Otherwise
// the record's description comes from the registered type library and `out` receives
// a copy the VARIANT owns; without a description `out` stays VT_EMPTY and the loader's
// error is returned. Either way the texts in `record` are released.
HRESULT pack_record(const GUID& record_guid, void* record, HRESULT filled, VARIANT* out);

// Calls `fill` (HRESULT(Record*)) into a record of its own and packs the result.
template <class Record, class Fill>
HRESULT record_in_variant(const GUID& record_guid, VARIANT* out, Fill&& fill) {
    if (!out) return E_POINTER;
    Record record{};
    const HRESULT filled = fill(&record);
    return pack_record(record_guid, &record, filled, out);
}
