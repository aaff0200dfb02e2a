/*
 * Gives the runtime Windows-compatible names and widths for integers, text and identifiers, the
 * HRESULT codes with their success tests, and GUID with the operations that let it be a key:
 * equality, ordering for ordered containers and a std::hash for unordered ones. The GUID text
 * parser in detail is constexpr, so the consteval guid() can turn a literal into a constant at
 * compile time and a malformed literal stops the build. Runtime parsing and formatting are
 * declared here. Dispatch identifiers and locale constants close the file.
 */
#pragma once
// The binary vocabulary of our COM runtime: integer types, HRESULT codes with their
// Windows values, GUIDs and the identifiers built on them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ---- Integer and text types ------------------------------------------------------

using BYTE = std::uint8_t;
using CHAR = char;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using WORD = std::uint16_t;
using INT = int;
using UINT = unsigned int;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using FLOAT = float;
using DOUBLE = double;
using BOOL = int;
using PVOID = void*;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

using HRESULT = std::int32_t;
using SCODE = HRESULT;
using LCID = DWORD;
using DISPID = std::int32_t;
using MEMBERID = DISPID;

// ---- HRESULT ---------------------------------------------------------------------

constexpr HRESULT make_hresult(std::uint32_t value) { return static_cast<HRESULT>(value); }

// S_FALSE is a success too: SUCCEEDED holds for both, so callers that must tell them apart compare
// with S_OK.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;

// make_hresult turns values at or above 0x80000000 into negative HRESULTs by the C++20 integer
// conversion rule. That is what makes FAILED true for every E_ code below.
inline constexpr HRESULT E_NOTIMPL = make_hresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = make_hresult(0x80004002);
inline constexpr HRESULT E_POINTER = make_hresult(0x80004003);
inline constexpr HRESULT E_ABORT = make_hresult(0x80004004);
inline constexpr HRESULT E_FAIL = make_hresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = make_hresult(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = make_hresult(0x80070005);
inline constexpr HRESULT E_HANDLE = make_hresult(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = make_hresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = make_hresult(0x80070057);

inline constexpr HRESULT CLASS_E_NOAGGREGATION = make_hresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = make_hresult(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = make_hresult(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = make_hresult(0x80040151);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = make_hresult(0x80040154);
inline constexpr HRESULT REGDB_E_IIDNOTREG = make_hresult(0x80040155);
inline constexpr HRESULT CO_E_NOTINITIALIZED = make_hresult(0x800401F0);
inline constexpr HRESULT CO_E_CLASSSTRING = make_hresult(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = make_hresult(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = make_hresult(0x800401F9);
inline constexpr HRESULT RPC_E_CHANGED_MODE = make_hresult(0x80010106);

inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = make_hresult(0x8002802B);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = make_hresult(0x8002801D);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = make_hresult(0x80029C4A);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = make_hresult(0x8002801C);
inline constexpr HRESULT TYPE_E_INVALIDSTATE = make_hresult(0x80028029);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = make_hresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = make_hresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = make_hresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = make_hresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = make_hresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = make_hresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = make_hresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = make_hresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = make_hresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = make_hresult(0x8002000B);
inline constexpr HRESULT DISP_E_UNKNOWNLCID = make_hresult(0x8002000C);
inline constexpr HRESULT DISP_E_ARRAYISLOCKED = make_hresult(0x8002000D);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = make_hresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = make_hresult(0x8002000F);

inline constexpr HRESULT CONNECT_E_NOCONNECTION = make_hresult(0x80040200);
inline constexpr HRESULT CONNECT_E_ADVISELIMIT = make_hresult(0x80040201);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = make_hresult(0x80040202);
inline constexpr HRESULT CONNECT_E_OVERRIDDEN = make_hresult(0x80040203);

// These share their values with CONNECT_E_NOCONNECTION and CONNECT_E_ADVISELIMIT, so the same
// number is read by which call returned it.
inline constexpr HRESULT SELFREG_E_TYPELIB = make_hresult(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = make_hresult(0x80040201);

// Only the sign bit decides. S_FALSE (1) succeeds, while E_FAIL (0x80004005, negative as an int32)
// fails.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

// Windows error numbers (ERROR_*) as HRESULTs, as the Windows macro does.
constexpr HRESULT HRESULT_FROM_WIN32(std::uint32_t code) {
    // Zero and codes with the top bit already set pass through unchanged; others keep their low 16
    // bits under 0x80070000. For example, 5 gives 0x80070005, equal to E_ACCESSDENIED, and 0x57
    // gives E_INVALIDARG. 0x12345 loses its upper bits and becomes 0x80072345.
    return code == 0 || (code & 0x80000000u) ? static_cast<HRESULT>(code)
                                              : make_hresult((code & 0xFFFFu) | 0x80070000u);
}

// ---- GUID ------------------------------------------------------------------------

struct GUID {
    // In text form Data1 is the first eight hex digits read as one number, and Data2 and Data3 are
    // the next two groups of four. Data4 is the last sixteen digits taken as bytes in order.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];

    friend constexpr bool operator==(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return false;
        return true;
    }
    // Lexicographic over Data1, Data2, Data3 and then the Data4 bytes. It is a strict weak order
    // consistent with operator==, so GUIDs can key std::map and std::set.
    friend constexpr bool operator<(const GUID& a, const GUID& b) {
        if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
        if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
        if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
        for (int i = 0; i < 8; ++i)
            if (a.Data4[i] != b.Data4[i]) return a.Data4[i] < b.Data4[i];
        return false;
    }
};

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_NULL{};
inline constexpr CLSID CLSID_NULL{};

namespace com {

namespace detail {
// Accepts both letter cases; -1 marks anything else, and the parser treats it as a reject.
constexpr int hex_digit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}
// A template over the character type, so narrow and UTF-16 text share one parser. A 38-character
// text must be braced and loses its braces; anything not then 36 long is rejected. out is assigned
// only at the end, so a failed parse leaves it as it was.
template <class Char>
constexpr bool parse_guid_text(std::basic_string_view<Char> text, GUID& out) {
    // Form: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; the braces are optional.
    if (text.size() == 38) {
        if (text.front() != '{' || text.back() != '}') return false;
        text = text.substr(1, 36);
    }
    if (text.size() != 36) return false;
    std::uint8_t bytes[16] = {};
    int byte = 0;
    // i steps by two per hex pair and by one per dash. Four pairs reach the dash at 8, two pairs
    // each reach 13, 18 and 23, and six pairs end at 36, so text[i + 1] stays inside the 36
    // characters and exactly 16 bytes are filled.
    for (std::size_t i = 0; i < 36;) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            ++i;
            continue;
        }
        const int high = hex_digit(static_cast<char16_t>(text[i]));
        const int low = hex_digit(static_cast<char16_t>(text[i + 1]));
        if (high < 0 || low < 0) return false;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    GUID g{};
    // Bytes are assembled most significant first, so a first group of "12345678" gives Data1 =
    // 0x12345678 whatever the machine's byte order.
    g.Data1 = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    g.Data2 = static_cast<std::uint16_t>((bytes[4] << 8) | bytes[5]);
    g.Data3 = static_cast<std::uint16_t>((bytes[6] << 8) | bytes[7]);
    for (int i = 0; i < 8; ++i) g.Data4[i] = bytes[8 + i];
    out = g;
    return true;
}
}  // namespace detail

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits in either case; the
// braces may be left out). Anything else is rejected and `out` is left alone.
bool parse_guid(std::u16string_view text, GUID& out);
bool parse_guid(std::string_view text, GUID& out);
std::optional<GUID> guid_from_string(std::string_view text);

// For constants: a malformed literal fails to compile.
consteval GUID guid(const char* text) {
    // The view's length is measured during constant evaluation. A throw cannot complete there, so
    // a literal that fails to parse makes the call ill-formed.
    std::string_view view(text);
    GUID g{};
    if (!detail::parse_guid_text(view, g)) throw "malformed GUID literal";
    return g;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
std::u16string to_u16string(const GUID& g);
std::string to_string(const GUID& g);

}  // namespace com

template <>
struct std::hash<GUID> {
    // Data1, Data2 and Data3 fill one 64-bit word and the eight Data4 bytes another, so every byte
    // takes part. Equal GUIDs hash equal, as std::unordered_map requires alongside operator==.
    std::size_t operator()(const GUID& g) const noexcept {
        std::uint64_t a = (std::uint64_t{g.Data1} << 32) | (std::uint64_t{g.Data2} << 16) | g.Data3;
        std::uint64_t b = 0;
        for (int i = 0; i < 8; ++i) b = (b << 8) | g.Data4[i];
        return std::hash<std::uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
    }
};

// ---- Dispatch identifiers and locales ----------------------------------------------

inline constexpr DISPID DISPID_UNKNOWN = -1;
// DISPID_VALUE names an object's default member. DISPID_PROPERTYPUT is the named-argument DISPID
// that marks the assigned value in a property put.
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_NEWENUM = -4;
inline constexpr DISPID DISPID_EVALUATE = -5;

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
