#pragma once
// IRecordInfo: copies, clears and reads records laid out as a record type describes them.
// Record data made by RecordCreate are task memory; a VT_RECORD VARIANT owns its data
// and frees them through RecordDestroy when cleared.
#include "platform/com/typelib/typeinfo.h"

// `info` must describe a record (TKIND_RECORD); E_INVALIDARG otherwise.
HRESULT GetRecordInfoFromTypeInfo(ITypeInfo* info, IRecordInfo** out);
// The record `guid` of the registered library (see LoadRegTypeLib).
HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG major, ULONG minor, LCID lcid, REFGUID guid,
                               IRecordInfo** out);
