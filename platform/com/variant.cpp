/*
 * Manages the lifetime of VARIANT values: initialising, releasing what a VARIANT owns, deep
 * copying, and copying through one level of reference. VariantClear, VariantCopy and
 * VariantCopyInd first check the type with is_valid_type, so an unknown type is refused before the
 * union is read. copy_value builds each copy in a temporary, and the destination is cleared only
 * afterwards, so a failed copy leaves it as it was. dereference gives VariantCopyInd a borrowed,
 * non-owning view of what a by-reference VARIANT points to.
 */
#include "platform/com/variant.h"

#include "platform/com/unknown.h"

namespace {

// VT_DECIMAL, VT_VOID and any type carrying VT_ARRAY or VT_VECTOR are missing from this list, so
// they are rejected.
bool is_known_base_type(VARTYPE type) {
    switch (type) {
        case VT_EMPTY:
        case VT_NULL:
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_DISPATCH:
        case VT_ERROR:
        case VT_BOOL:
        case VT_VARIANT:
        case VT_UNKNOWN:
        case VT_RECORD:
            return true;
        default:
            return false;
    }
}

// A VARIANT's own type (not by reference) must be a value type; VT_VARIANT only
// appears by reference.
bool is_valid_type(VARTYPE vt) {
    // For example, VT_BYREF | VT_I4 and VT_BYREF | VT_VARIANT pass, while VT_BYREF | VT_EMPTY and
    // a plain VT_VARIANT fail.
    if (vt & VT_BYREF) {
        const VARTYPE base = vt & ~VT_BYREF;
        return base != VT_EMPTY && base != VT_NULL && is_known_base_type(base);
    }
    return vt != VT_VARIANT && is_known_base_type(vt);
}

}  // namespace

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    // pvRecord shares storage with llVal, so zeroing llVal and then pRecInfo clears both record
    // words as well as any eight-byte value.
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
    v->pRecInfo = nullptr;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // The check comes before any release, so a VARIANT of unknown type is returned as it was.
    if (!is_valid_type(v->vt)) return DISP_E_BADVARTYPE;
    // By-reference types carry VT_BYREF and so match no case here; they fall to default and
    // nothing is freed.
    switch (v->vt) {
        case VT_BSTR:
            SysFreeString(v->bstrVal);
            break;
        case VT_DISPATCH:
            if (v->pdispVal) v->pdispVal->Release();
            break;
        case VT_UNKNOWN:
            if (v->punkVal) v->punkVal->Release();
            break;
        case VT_RECORD:
            // The data are destroyed through their own description before that description is
            // released. With no description, nothing is freed even if pvRecord is set.
            if (v->pRecInfo) {
                if (v->pvRecord) v->pRecInfo->RecordDestroy(v->pvRecord);
                v->pRecInfo->Release();
            }
            break;
        default:
            break;  // plain values and references own nothing
    }
    VariantInit(v);
    return S_OK;
}

namespace {

// Copies the value `src` holds into `out` (which is empty).
HRESULT copy_value(VARIANT& out, const VARIANT& src) {
    // Starting from a bitwise copy covers plain values and references. The owned kinds then get
    // their own text, reference or record.
    VARIANT copy = src;
    switch (src.vt) {
        case VT_BSTR:
            if (src.bstrVal) {
                // Copying by byte length keeps the exact length of the text, embedded zero
                // characters included.
                copy.bstrVal =
                    SysAllocStringByteLen(reinterpret_cast<const char*>(src.bstrVal),
                                          SysStringByteLen(src.bstrVal));
                if (!copy.bstrVal) return E_OUTOFMEMORY;
            }
            break;
        case VT_DISPATCH:
            if (src.pdispVal) src.pdispVal->AddRef();
            break;
        case VT_UNKNOWN:
            if (src.punkVal) src.punkVal->AddRef();
            break;
        case VT_RECORD:
            if (!src.pRecInfo) {
                // Data without a description cannot be copied; if both are null, the result is an
                // empty record.
                if (src.pvRecord) return E_INVALIDARG;
                break;
            }
            if (src.pvRecord) {
                const HRESULT hr = src.pRecInfo->RecordCreateCopy(src.pvRecord, &copy.pvRecord);
                if (FAILED(hr)) return hr;
            }
            // The reference on the description is taken only after the record copy has succeeded,
            // so a failure leaves no extra reference behind.
            src.pRecInfo->AddRef();
            break;
        default:
            break;
    }
    out = copy;
    return S_OK;
}

}  // namespace

// A failed copy returns before dest is touched. If dest cannot be cleared because its type is
// unknown, the new copy is released and dest is left as it was.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!is_valid_type(src->vt)) return DISP_E_BADVARTYPE;
    if (dest == src) return S_OK;
    VARIANT copy;
    VariantInit(&copy);
    const HRESULT hr = copy_value(copy, *src);
    if (FAILED(hr)) return hr;
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        VariantClear(&copy);
        return cleared;
    }
    *dest = copy;
    return S_OK;
}

namespace com::detail {

// The value a by-reference VARIANT points to, as a plain VARIANT that borrows it
// (nothing is copied or AddRef'd).
HRESULT dereference(const VARIANT& src, VARIANT& out) {
    // A non-reference source comes back as a bitwise copy that still borrows. VT_BYREF | VT_I4
    // pointing at 5 gives a VT_I4 holding 5.
    VariantInit(&out);
    if (!(src.vt & VT_BYREF)) {
        out = src;
        return S_OK;
    }
    if (!src.byref) return E_INVALIDARG;
    const VARTYPE base = src.vt & ~VT_BYREF;
    out.vt = base;
    switch (base) {
        case VT_I1: out.cVal = *src.pcVal; break;
        case VT_UI1: out.bVal = *src.pbVal; break;
        case VT_I2: out.iVal = *src.piVal; break;
        case VT_UI2: out.uiVal = *src.puiVal; break;
        case VT_BOOL: out.boolVal = *src.pboolVal; break;
        case VT_I4: out.lVal = *src.plVal; break;
        case VT_UI4: out.ulVal = *src.pulVal; break;
        case VT_INT: out.intVal = *src.pintVal; break;
        case VT_UINT: out.uintVal = *src.puintVal; break;
        case VT_ERROR: out.scode = *src.pscode; break;
        case VT_I8: out.llVal = *src.pllVal; break;
        case VT_UI8: out.ullVal = *src.pullVal; break;
        case VT_R4: out.fltVal = *src.pfltVal; break;
        case VT_R8: out.dblVal = *src.pdblVal; break;
        case VT_DATE: out.date = *src.pdate; break;
        case VT_CY: out.llVal = *src.pllVal; break;
        case VT_BSTR: out.bstrVal = *src.pbstrVal; break;
        case VT_UNKNOWN: out.punkVal = *src.ppunkVal; break;
        case VT_DISPATCH: out.pdispVal = *src.ppdispVal; break;
        case VT_RECORD:
            // The pair itself is the reference: the data belong to the caller.
            out.pvRecord = src.pvRecord;
            out.pRecInfo = src.pRecInfo;
            break;
        case VT_VARIANT:
            // One level only: a reference to a reference is not followed.
            if (src.pvarVal->vt & VT_BYREF) return E_INVALIDARG;
            out = *src.pvarVal;
            break;
        default:
            // Reached by types without a case, such as VT_BYREF | VT_EMPTY, when the caller has
            // not already filtered them with is_valid_type.
            return DISP_E_BADVARTYPE;
    }
    return S_OK;
}

}  // namespace com::detail

// Copies through one reference. VT_BYREF | VT_BSTR yields a VT_BSTR with its own copy of the text,
// and VT_BYREF | VT_VARIANT yields a deep copy of the pointed-to VARIANT.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (!is_valid_type(src->vt)) return DISP_E_BADVARTYPE;
    VARIANT borrowed;
    HRESULT hr = com::detail::dereference(*src, borrowed);
    if (FAILED(hr)) return hr;
    VARIANT copy;
    VariantInit(&copy);
    hr = copy_value(copy, borrowed);
    if (FAILED(hr)) return hr;
    // dest may be src: clear only once the copy is made.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        VariantClear(&copy);
        return hr;
    }
    *dest = copy;
    return S_OK;
}
