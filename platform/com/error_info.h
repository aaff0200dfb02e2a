#pragma once
// Error information: the per-thread error object that accompanies a failing HRESULT.
#include "platform/com/unknown.h"

// A new error object; it answers both ICreateErrorInfo and IErrorInfo.
HRESULT CreateErrorInfo(ICreateErrorInfo** out);
// Replaces the calling thread's error object (null clears it). `reserved` must be 0.
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
// Hands over the calling thread's error object and clears it: S_OK with the object,
// S_FALSE with null when there is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out);

namespace com {

struct error_details {
    GUID guid = GUID_NULL;
    std::u16string source;
    std::u16string description;
    std::u16string help_file;
    DWORD help_context = 0;
};

// Creates an error object from `details` and makes it the thread's; returns `hr` so a
// method can end with `return com::report_error(E_FAIL, {...});`.
HRESULT report_error(HRESULT hr, const error_details& details);
// Reads (and clears) the thread's error object; false when there is none.
bool take_error(error_details& out);

}  // namespace com
