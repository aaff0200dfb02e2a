#pragma once
// VARIANT: the self-describing value of automation calls.
#include "platform/com/bstr.h"
#include "platform/com/types.h"

struct IUnknown;
struct IDispatch;
struct IRecordInfo;

using VARTYPE = USHORT;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_PTR = 26,
    VT_SAFEARRAY = 27,
    VT_CARRAY = 28,
    VT_USERDEFINED = 29,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_RECORD = 36,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_RESERVED = 0x8000,
    VT_TYPEMASK = 0x0FFF,
};

using VARIANT_BOOL = SHORT;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

using DATE = double;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;

        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;

        // VT_RECORD: the record's data and the description that knows its layout.
        // With VT_BYREF the data belong to the caller; without, to the VARIANT.
        struct {
            PVOID pvRecord;
            IRecordInfo* pRecInfo;
        };
    };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;  // bool to text as "True"/"False"
inline constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
inline constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Sets VT_EMPTY.
void VariantInit(VARIANT* v);
// Releases what the VARIANT owns (text, interface, record) and sets VT_EMPTY. By-reference
// forms own nothing. Unknown types give DISP_E_BADVARTYPE and leave the VARIANT alone.
HRESULT VariantClear(VARIANT* v);
// Clears `dest`, then makes a deep copy: texts are copied, interfaces AddRef'd, records
// copied through their IRecordInfo. By-reference forms copy the reference.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);
// Like VariantCopy, but a by-reference source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src);
// Converts `src` (by-reference forms are followed) to `vt` into `dest` (which may be
// `src`). Numbers between widths (DISP_E_OVERFLOW when out of range; reals are rounded
// half to even), texts to numbers and bools ("True"/"False" in any case, or numbers),
// numbers and bools to texts, VT_DISPATCH/VT_UNKNOWN through QueryInterface, VT_EMPTY
// to zero/empty. Unparsable text is DISP_E_TYPEMISMATCH; a pair that cannot be
// converted is DISP_E_TYPEMISMATCH; a type unknown to this runtime is DISP_E_BADVARTYPE.
// On failure `dest` is left unchanged.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID lcid, USHORT flags,
                            VARTYPE vt);

namespace com {

// Owns one VARIANT; cleared on destruction.
class variant : public VARIANT {
public:
    variant() { VariantInit(this); }
    variant(const variant& other) {
        VariantInit(this);
        VariantCopy(this, &other);
    }
    variant(variant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    variant& operator=(const variant& other) {
        if (this != &other) VariantCopy(this, &other);
        return *this;
    }
    variant& operator=(variant&& other) noexcept {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            VariantInit(&other);
        }
        return *this;
    }
    ~variant() { VariantClear(this); }

    explicit variant(LONG value) : variant() {
        vt = VT_I4;
        lVal = value;
    }
    explicit variant(LONGLONG value) : variant() {
        vt = VT_I8;
        llVal = value;
    }
    explicit variant(bool value) : variant() {
        vt = VT_BOOL;
        boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    explicit variant(double value) : variant() {
        vt = VT_R8;
        dblVal = value;
    }
    explicit variant(std::u16string_view text) : variant() {
        vt = VT_BSTR;
        bstrVal = alloc_bstr(text);
    }

    void clear() { VariantClear(this); }
    // Hands the contents to the caller (who then owns them) and becomes VT_EMPTY.
    VARIANT detach() {
        VARIANT out = *this;
        VariantInit(this);
        return out;
    }
};

}  // namespace com
