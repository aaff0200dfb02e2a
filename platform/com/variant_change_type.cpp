// VariantChangeType: the coercions a script caller relies on. Every source value is
// first brought to one of three neutral forms (signed integer, unsigned integer, real),
// a text, or an interface, and then narrowed to the target with a range check.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/com/com_ptr.h"
#include "platform/com/variant.h"
#include "platform/text/text.h"

namespace com::detail {
HRESULT dereference(const VARIANT& src, VARIANT& out);
}

namespace {

// Neutral form that every numeric, bool or empty source is brought to; only the field matching
// form is meaningful, and the defaults (signed, all zero) stand for zero.
struct number {
    enum kind { signed_integer, unsigned_integer, real } form = signed_integer;
    std::int64_t s = 0;
    std::uint64_t u = 0;
    double r = 0;
};

// Lists the ten integer VARTYPEs, signed and unsigned; coerce also uses it to decide where a True
// becomes all bits set.
bool is_integer_type(VARTYPE vt) {
    switch (vt) {
        case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
        case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
            return true;
        default:
            return false;
    }
}

bool is_numeric_type(VARTYPE vt) { return is_integer_type(vt) || vt == VT_R4 || vt == VT_R8; }

// The set of types coerce handles at all; VariantChangeTypeEx answers DISP_E_BADVARTYPE for
// anything else, such as a VT_DATE source or type 99 as target.
bool is_supported_target(VARTYPE vt) {
    return is_numeric_type(vt) || vt == VT_BOOL || vt == VT_BSTR || vt == VT_EMPTY ||
           vt == VT_NULL || vt == VT_DISPATCH || vt == VT_UNKNOWN || vt == VT_ERROR ||
           vt == VT_RECORD;
}

// Sources and targets share one set, so whatever can be produced can also be read back.
bool is_supported_source(VARTYPE vt) { return is_supported_target(vt); }

// Widens every integer width into s or u by sign, keeps reals as double, and turns VT_BOOL into -1
// or 0; any other tag, VT_EMPTY among them, falls to the zero default.
number number_of(const VARIANT& v) {
    number n;
    switch (v.vt) {
        case VT_I1: n.s = v.cVal; break;
        case VT_I2: n.s = v.iVal; break;
        case VT_I4: n.s = v.lVal; break;
        case VT_INT: n.s = v.intVal; break;
        case VT_I8: n.s = v.llVal; break;
        case VT_BOOL: n.s = v.boolVal ? -1 : 0; break;
        case VT_UI1: n.form = number::unsigned_integer; n.u = v.bVal; break;
        case VT_UI2: n.form = number::unsigned_integer; n.u = v.uiVal; break;
        case VT_UI4: n.form = number::unsigned_integer; n.u = v.ulVal; break;
        case VT_UINT: n.form = number::unsigned_integer; n.u = v.uintVal; break;
        case VT_UI8: n.form = number::unsigned_integer; n.u = v.ullVal; break;
        case VT_R4: n.form = number::real; n.r = v.fltVal; break;
        case VT_R8: n.form = number::real; n.r = v.dblVal; break;
        default: break;  // VT_EMPTY: zero
    }
    return n;
}

// Strips only spaces and tabs from both ends; any other whitespace stays and later makes the parse
// fail.
std::u16string trimmed(std::u16string_view text) {
    auto is_space = [](char16_t c) { return c == u' ' || c == u'\t'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return std::u16string(text);
}

// Decimal integers and reals ("42", "-7", "1.5", "2e3"); surrounding blanks allowed.
HRESULT parse_number(std::u16string_view text, number& out) {
    const std::u16string t = trimmed(text);
    // Empty or all-blank text is a type mismatch, not zero.
    if (t.empty()) return DISP_E_TYPEMISMATCH;
    std::string narrow;
    for (char16_t c : t) {
        // Anything outside ASCII cannot be a digit here, and rejecting it first keeps the
        // narrowing cast below from turning a wide character into a different byte.
        if (c > 0x7F) return DISP_E_TYPEMISMATCH;
        narrow += static_cast<char>(c);
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // Only one leading plus is dropped; dereferencing first is valid because t was not empty.
    if (*first == '+') ++first;  // from_chars takes no plus sign
    // A lone "+" leaves nothing to read.
    if (first == last) return DISP_E_TYPEMISMATCH;

    std::int64_t s;
    // Forms are tried from signed to unsigned to real, each having to consume the whole text:
    // "2.5" stops after the 2 in both integer tries and ends up real, while "18446744073709551615"
    // is out of range for int64 and is taken as unsigned.
    auto [s_end, s_error] = std::from_chars(first, last, s);
    if (s_error == std::errc() && s_end == last) {
        out = {number::signed_integer, s, 0, 0};
        return S_OK;
    }
    std::uint64_t u;
    auto [u_end, u_error] = std::from_chars(first, last, u);
    if (u_error == std::errc() && u_end == last) {
        out = {number::unsigned_integer, 0, u, 0};
        return S_OK;
    }
    double r;
    auto [r_end, r_error] = std::from_chars(first, last, r);
    // Text that no form consumes fully, such as "12abc", is a mismatch even though it starts with
    // a number.
    if (r_end != last) return DISP_E_TYPEMISMATCH;
    // Checked only after the end test, so a well-formed but huge real such as "1e400" reports
    // overflow rather than mismatch.
    if (r_error == std::errc::result_out_of_range) return DISP_E_OVERFLOW;
    if (r_error != std::errc()) return DISP_E_TYPEMISMATCH;
    out = {number::real, 0, 0, r};
    return S_OK;
}

// Reals become integers rounded half to even.
HRESULT to_signed(const number& n, std::int64_t low, std::int64_t high, std::int64_t& out) {
    switch (n.form) {
        case number::signed_integer:
            // A signed source is checked against both bounds.
            if (n.s < low || n.s > high) return DISP_E_OVERFLOW;
            out = n.s;
            return S_OK;
        case number::unsigned_integer:
            // An unsigned source cannot be below any low, so only high matters; high is not
            // negative for the signed types narrow_signed passes, so the cast is exact.
            if (n.u > static_cast<std::uint64_t>(high)) return DISP_E_OVERFLOW;
            out = static_cast<std::int64_t>(n.u);
            return S_OK;
        case number::real: {
            if (std::isnan(n.r)) return DISP_E_OVERFLOW;
            // nearbyint follows the current rounding mode; in the default mode this gives half to
            // even, so 2.5 becomes 2, 3.5 becomes 4 and -2.5 becomes -2.
            const double rounded = std::nearbyint(n.r);
            // 2^63 is exactly representable; anything at or above it overflows.
            if (rounded < static_cast<double>(low) || rounded >= 9223372036854775808.0 ||
                static_cast<std::int64_t>(rounded) > high)
                return DISP_E_OVERFLOW;
            // Reached only after the range tests, so the cast never sees a value outside int64.
            out = static_cast<std::int64_t>(rounded);
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// Same scheme as to_signed, with zero as the implicit low bound.
HRESULT to_unsigned(const number& n, std::uint64_t high, std::uint64_t& out) {
    switch (n.form) {
        case number::signed_integer:
            // Any negative signed value fails, so -1 to VT_UI4 overflows instead of wrapping.
            if (n.s < 0 || static_cast<std::uint64_t>(n.s) > high) return DISP_E_OVERFLOW;
            out = static_cast<std::uint64_t>(n.s);
            return S_OK;
        case number::unsigned_integer:
            if (n.u > high) return DISP_E_OVERFLOW;
            out = n.u;
            return S_OK;
        case number::real: {
            if (std::isnan(n.r)) return DISP_E_OVERFLOW;
            const double rounded = std::nearbyint(n.r);
            // 2^64 is the first double beyond uint64, so this test before the cast keeps the
            // conversion defined; 1e19 passes here for VT_UI8 although it overflows the signed
            // path.
            if (rounded < 0 || rounded >= 18446744073709551616.0 ||
                static_cast<std::uint64_t>(rounded) > high)
                return DISP_E_OVERFLOW;
            out = static_cast<std::uint64_t>(rounded);
            return S_OK;
        }
    }
    return DISP_E_TYPEMISMATCH;
}

// Integers wider than 53 bits may lose low digits here.
double to_real(const number& n) {
    switch (n.form) {
        case number::signed_integer: return static_cast<double>(n.s);
        case number::unsigned_integer: return static_cast<double>(n.u);
        case number::real: return n.r;
    }
    return 0;
}

// Negative zero compares equal to zero and NaN does not, so NaN counts as nonzero.
bool is_zero(const number& n) {
    switch (n.form) {
        case number::signed_integer: return n.s == 0;
        case number::unsigned_integer: return n.u == 0;
        case number::real: return n.r == 0;
    }
    return true;
}

template <class T>
HRESULT narrow_signed(const number& n, T& out) {
    std::int64_t value;
    // The range comes from the target type's own limits, such as -128 to 127 for a char target;
    // the value is stored only on success.
    const HRESULT hr =
        to_signed(n, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), value);
    if (SUCCEEDED(hr)) out = static_cast<T>(value);
    return hr;
}

template <class T>
HRESULT narrow_unsigned(const number& n, T& out) {
    std::uint64_t value;
    const HRESULT hr = to_unsigned(n, std::numeric_limits<T>::max(), value);
    if (SUCCEEDED(hr)) out = static_cast<T>(value);
    return hr;
}

HRESULT number_to(const number& n, VARTYPE vt, VARIANT& out) {
    // out.vt is set before narrowing even when the narrowing then fails; callers clear out on
    // failure.
    out.vt = vt;
    switch (vt) {
        case VT_I1: return narrow_signed(n, out.cVal);
        case VT_I2: return narrow_signed(n, out.iVal);
        case VT_I4: return narrow_signed(n, out.lVal);
        case VT_INT: return narrow_signed(n, out.intVal);
        case VT_I8: return narrow_signed(n, out.llVal);
        case VT_UI1: return narrow_unsigned(n, out.bVal);
        case VT_UI2: return narrow_unsigned(n, out.uiVal);
        case VT_UI4: return narrow_unsigned(n, out.ulVal);
        case VT_UINT: return narrow_unsigned(n, out.uintVal);
        case VT_UI8: return narrow_unsigned(n, out.ullVal);
        // Any number fits a double, at worst with rounding, so this never fails.
        case VT_R8: out.dblVal = to_real(n); return S_OK;
        case VT_R4: {
            const double r = to_real(n);
            // Only finite values beyond the float range overflow, so 1e300 gives DISP_E_OVERFLOW;
            // infinities and NaN pass through.
            if (std::isfinite(r) && std::fabs(r) > std::numeric_limits<float>::max())
                return DISP_E_OVERFLOW;
            out.fltVal = static_cast<float>(r);
            return S_OK;
        }
        // Any nonzero value becomes VARIANT_TRUE, so 7 becomes true.
        case VT_BOOL: out.boolVal = is_zero(n) ? VARIANT_FALSE : VARIANT_TRUE; return S_OK;
        // Reached for VT_BSTR and every other non-numeric target.
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Each char is copied to one char16_t; the inputs come from to_string and to_chars and hold only
// ASCII.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Integers print in plain decimal; source_type matters only for reals.
std::u16string text_of(const number& n, VARTYPE source_type) {
    switch (n.form) {
        case number::signed_integer: return widen(std::to_string(n.s));
        case number::unsigned_integer: return widen(std::to_string(n.u));
        case number::real: break;
    }
    // Reals print with the precision of their type, the exponent in upper case.
    char buffer[64];
    // 7 significant digits for a float source, 15 for any other, in general format: 1.5 prints
    // "1.5", and 1e20 prints "1e+20", which becomes "1E+20".
    const int precision = source_type == VT_R4 ? 7 : 15;
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, n.r, std::chars_format::general, precision);
    // A formatting failure yields empty text, not an error.
    if (error != std::errc()) return u"";
    std::u16string text;
    for (const char* p = buffer; p != end; ++p) text += static_cast<char16_t>(*p == 'e' ? 'E' : *p);
    return text;
}

// The words are matched without regard to case after trimming; otherwise the text must be a
// number, so "yes" is a mismatch.
HRESULT text_to_bool(std::u16string_view text, VARIANT_BOOL& out) {
    const std::u16string t = trimmed(text);
    if (platform::text::equals_no_case(t, u"true")) {
        out = VARIANT_TRUE;
        return S_OK;
    }
    if (platform::text::equals_no_case(t, u"false")) {
        out = VARIANT_FALSE;
        return S_OK;
    }
    number n;
    // "-1" gives true and "0" gives false, as does any other spelling of zero such as "0.0".
    const HRESULT hr = parse_number(t, n);
    if (hr == DISP_E_OVERFLOW) {
        out = VARIANT_TRUE;  // too large for any number, but certainly not zero
        return S_OK;
    }
    if (FAILED(hr)) return hr;
    out = is_zero(n) ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
}

// The value of an object: its default property (DISPID_VALUE).
HRESULT value_property(IDispatch* object, VARIANT& out) {
    // A null object has no value to give.
    if (!object) return DISP_E_TYPEMISMATCH;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // Initialised before Invoke so that out is a valid empty VARIANT whatever Invoke leaves
    // behind.
    VariantInit(&out);
    // With no arguments, DISPATCH_PROPERTYGET on DISPID_VALUE asks for the default property.
    const HRESULT hr = object->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT,
                                      DISPATCH_PROPERTYGET, &none, &out, nullptr, nullptr);
    // Every failure of Invoke, whatever its code, is reported as a type mismatch.
    return FAILED(hr) ? DISP_E_TYPEMISMATCH : S_OK;
}

HRESULT coerce(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out);

HRESULT coerce_interface(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    // Reads the source pointer from the union member its tag names; the interface asked for below
    // follows the target tag.
    IUnknown* from = src.vt == VT_DISPATCH ? static_cast<IUnknown*>(src.pdispVal) : src.punkVal;
    out.vt = vt;
    // A null interface pointer converts to a null pointer of the target type, with success.
    if (!from) {
        out.punkVal = nullptr;
        return S_OK;
    }
    // A successful QueryInterface adds a reference that out then owns, which is why the object's
    // count rises by one in the tests.
    const HRESULT hr = from->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown,
                                            reinterpret_cast<void**>(&out.punkVal));
    if (FAILED(hr)) {
        out.punkVal = nullptr;
        return DISP_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT coerce(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT& out) {
    // out starts empty, so every early return leaves something the caller can clear.
    VariantInit(&out);
    // The tests run in a fixed order, and that order decides the result: an empty target wins over
    // every source, and an identical type is copied before any rule below rejects VT_NULL.
    if (vt == VT_EMPTY) return S_OK;
    if (src.vt == vt) return VariantCopy(&out, &src);

    // Null, error and record values convert to no other type, and no other type converts to them.
    if (src.vt == VT_NULL || vt == VT_NULL || src.vt == VT_ERROR || vt == VT_ERROR ||
        src.vt == VT_RECORD || vt == VT_RECORD)
        return DISP_E_TYPEMISMATCH;

    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
        if (src.vt != VT_DISPATCH && src.vt != VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
        return coerce_interface(src, vt, out);
    }
    // An object stands for its default value, fetched once and then converted again.
    if (src.vt == VT_DISPATCH) {
        if (flags & VARIANT_NOVALUEPROP) return DISP_E_TYPEMISMATCH;
        com::variant value;
        HRESULT hr = value_property(src.pdispVal, value);
        if (FAILED(hr)) return hr;
        // The default value may not itself be an object.
        if (value.vt == VT_DISPATCH) return DISP_E_TYPEMISMATCH;  // no chains of objects
        // NOVALUEPROP is added so that the nested call never asks another object; a VT_UNKNOWN
        // value therefore still fails at the next check.
        return coerce(value, flags | VARIANT_NOVALUEPROP, vt, out);
    }
    // A bare IUnknown has no default value to use.
    if (src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;

    if (src.vt == VT_BSTR) {
        const std::u16string_view text = com::bstr_view(src.bstrVal);
        // Bool targets accept words as well as numbers, so they bypass parse_number.
        if (vt == VT_BOOL) {
            out.vt = VT_BOOL;
            return text_to_bool(text, out.boolVal);
        }
        number n;
        const HRESULT hr = parse_number(text, n);
        if (FAILED(hr)) return hr;
        return number_to(n, vt, out);
    }
    if (vt == VT_BSTR) {
        std::u16string text;
        if (src.vt == VT_EMPTY) {
            text.clear();
        } else if (src.vt == VT_BOOL && (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))) {
            text = src.boolVal ? u"True" : u"False";
        } else {
            text = text_of(number_of(src), src.vt);
        }
        out.vt = VT_BSTR;
        out.bstrVal = com::alloc_bstr(text);
        // A null result from the allocation is taken as out of memory.
        return out.bstrVal ? S_OK : E_OUTOFMEMORY;
    }
    // Numbers, bools and VT_EMPTY among themselves.
    const number n = number_of(src);
    // Only True needs care: False is zero in every width, and for signed targets the -1 from
    // number_of already has all bits set.
    if (src.vt == VT_BOOL && src.boolVal && is_integer_type(vt)) {
        // True is "all bits set" in every width.
        switch (vt) {
            case VT_UI1: out.vt = vt; out.bVal = 0xFF; return S_OK;
            case VT_UI2: out.vt = vt; out.uiVal = 0xFFFF; return S_OK;
            case VT_UI4: out.vt = vt; out.ulVal = 0xFFFFFFFFu; return S_OK;
            case VT_UINT: out.vt = vt; out.uintVal = ~0u; return S_OK;
            case VT_UI8: out.vt = vt; out.ullVal = ~0ull; return S_OK;
            default: break;
        }
    }
    // Also handles VT_EMPTY sources, which number_of makes zero.
    return number_to(n, vt, out);
}

}  // namespace

HRESULT VariantChangeTypeEx(VARIANT* dest, const VARIANT* src, LCID, USHORT flags, VARTYPE vt) {
    if (!dest || !src) return E_INVALIDARG;
    // Only plain targets can be produced.
    if (vt & (VT_BYREF | VT_ARRAY | VT_VECTOR)) return DISP_E_TYPEMISMATCH;
    VARIANT value;
    HRESULT hr = com::detail::dereference(*src, value);
    if (FAILED(hr)) return hr;
    // Checked after dereferencing, so a by-reference source is judged by the type it points to.
    if (!is_supported_source(value.vt) || !is_supported_target(vt)) return DISP_E_BADVARTYPE;
    VARIANT converted;
    // Converting into a temporary means dest is touched only after the conversion succeeds, so a
    // failure leaves it as it was.
    hr = coerce(value, flags, vt, converted);
    if (FAILED(hr)) {
        // Clearing converted releases whatever coerce may have put there before failing.
        VariantClear(&converted);
        return hr;
    }
    // dest may be src: the source is read completely before dest is cleared.
    hr = VariantClear(dest);
    if (FAILED(hr)) {
        // If dest cannot be cleared, the new value is discarded and the failure code is returned.
        VariantClear(&converted);
        return hr;
    }
    *dest = converted;
    return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT flags, VARTYPE vt) {
    // The same conversion, with the user default locale.
    return VariantChangeTypeEx(dest, src, LOCALE_USER_DEFAULT, flags, vt);
}
