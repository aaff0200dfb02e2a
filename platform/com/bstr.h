#pragma once
// BSTR: a length-prefixed UTF-16 text. The 32-bit byte length sits just before the
// first unit and the text is followed by a terminator, so a BSTR also reads as a
// C string up to its first embedded NUL. A null BSTR counts as the empty text.
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/types.h"

using BSTR = OLECHAR*;

// Null `text` gives null; otherwise a copy up to the terminator.
BSTR SysAllocString(const OLECHAR* text);
// `length` units; a null `text` leaves them zero-filled.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
// `length` bytes (an odd count is allowed); a null `bytes` leaves them zero-filled.
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
// Replaces *target with a new copy; returns false (and keeps *target) when out of memory.
BOOL SysReAllocString(BSTR* target, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);      // units, embedded NULs included; 0 for null
UINT SysStringByteLen(BSTR text);  // bytes; 0 for null

namespace com {

BSTR alloc_bstr(std::u16string_view text);
BSTR alloc_bstr_utf8(std::string_view text);
// The whole text, embedded NULs included; empty for null.
inline std::u16string_view bstr_view(BSTR text) {
    return text ? std::u16string_view(text, SysStringLen(text)) : std::u16string_view();
}

// Hands a copy of `text` to the caller's out parameter: S_OK (an empty text still gives
// a real zero-length BSTR), E_POINTER for a null `out`, E_OUTOFMEMORY (and *out null)
// when the copy cannot be allocated. What *out held before is not freed: it is an out slot.
HRESULT return_bstr(std::u16string_view text, BSTR* out) noexcept;

// Owns one BSTR.
class bstr {
public:
    bstr() = default;
    explicit bstr(std::u16string_view text) : value_(alloc_bstr(text)) {}
    explicit bstr(const char16_t* text) : value_(SysAllocString(text)) {}
    bstr(const bstr& other) : value_(other.value_ ? alloc_bstr(other.view()) : nullptr) {}
    bstr(bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    bstr& operator=(bstr other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~bstr() { SysFreeString(value_); }

    static bstr from_utf8(std::string_view text) { return attach_to(alloc_bstr_utf8(text)); }
    static bstr attach_to(BSTR owned) {
        bstr b;
        b.value_ = owned;
        return b;
    }

    BSTR get() const { return value_; }
    // Frees the current text and gives the slot for an out parameter.
    BSTR* out() {
        reset();
        return &value_;
    }
    void attach(BSTR owned) {
        reset();
        value_ = owned;
    }
    BSTR detach() { return std::exchange(value_, nullptr); }
    BSTR copy() const { return value_ ? alloc_bstr(view()) : nullptr; }
    void reset() { SysFreeString(std::exchange(value_, nullptr)); }

    UINT length() const { return SysStringLen(value_); }
    bool empty() const { return length() == 0; }
    std::u16string_view view() const { return bstr_view(value_); }
    std::u16string str() const { return std::u16string(view()); }
    std::string utf8() const;

    friend bool operator==(const bstr& a, const bstr& b) { return a.view() == b.view(); }
    friend bool operator==(const bstr& a, std::u16string_view b) { return a.view() == b; }

private:
    BSTR value_ = nullptr;
};

}  // namespace com
