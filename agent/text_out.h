#pragma once
// Texts handed to automation callers: a new BSTR the caller owns.
#include <string_view>

#include "platform/com/bstr.h"

// S_OK with a copy of `text` in *out; E_POINTER for a null `out`; E_OUTOFMEMORY (and a
// null *out) when the copy cannot be allocated.
inline HRESULT return_text(std::u16string_view text, BSTR* out) {
    return com::return_bstr(text, out);
}
