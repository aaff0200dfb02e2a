/*
 * Builds BSTRs in single malloc blocks. Each block holds a 32-bit byte-length prefix, the text and
 * three zero bytes, and the caller gets a pointer to the first text byte. Every allocator funnels
 * into allocate_bytes. Freeing and length reads step back prefix_size bytes from the handed-out
 * pointer, so only pointers from these allocators may be passed in. The com helpers add views and
 * UTF-8 conversion on top.
 */
#include "platform/com/bstr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/text/text.h"

namespace {

// Layout: [uint32 byte length][text bytes][two zero bytes]. The prefix is padded so the
// text stays aligned for char16_t.
constexpr std::size_t prefix_size = sizeof(std::uint32_t);

BSTR allocate_bytes(const void* bytes, std::size_t length) {
    // Refuses lengths whose prefix, text and terminator would not fit in 32 bits, so the stored
    // length is exact.
    if (length > std::numeric_limits<std::uint32_t>::max() - prefix_size - 2) return nullptr;
    // One extra byte so that an odd byte length still ends with a whole zero unit.
    auto* block = static_cast<unsigned char*>(std::malloc(prefix_size + length + 3));
    if (!block) return nullptr;
    const auto stored = static_cast<std::uint32_t>(length);
    std::memcpy(block, &stored, prefix_size);
    // With 4 text bytes the block is 4 + 4 + 3 = 11 bytes, and the text starts at block offset 4.
    unsigned char* text = block + prefix_size;
    if (bytes)
        std::memcpy(text, bytes, length);
    else
        std::memset(text, 0, length);
    std::memset(text + length, 0, 3);
    // SysFreeString recovers the block start by subtracting prefix_size from this pointer.
    return reinterpret_cast<BSTR>(text);
}

unsigned char* block_of(BSTR text) { return reinterpret_cast<unsigned char*>(text) - prefix_size; }

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    // The length stops at the first NUL, so embedded NULs need SysAllocStringLen.
    return SysAllocStringLen(text, static_cast<UINT>(std::char_traits<char16_t>::length(text)));
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    // Above this unit count, doubling to bytes would exceed 32 bits.
    if (length > std::numeric_limits<std::uint32_t>::max() / 2) return nullptr;
    return allocate_bytes(text, std::size_t{length} * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return allocate_bytes(bytes, length); }

BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return 0;
    const UINT length = text ? static_cast<UINT>(std::char_traits<char16_t>::length(text)) : 0;
    return SysReAllocStringLen(target, text, length);
}

BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return 0;
    // The source may lie inside the old text, so copy before freeing.
    BSTR fresh = SysAllocStringLen(text, length);
    // On failure *target is returned untouched, because the old text is freed only after the copy
    // succeeds.
    if (!fresh) return 0;
    SysFreeString(*target);
    *target = fresh;
    return 1;
}

void SysFreeString(BSTR text) {
    if (text) std::free(block_of(text));
}

UINT SysStringByteLen(BSTR text) {
    if (!text) return 0;
    std::uint32_t length;
    // memcpy reads the prefix without assuming the block is aligned for uint32_t.
    std::memcpy(&length, block_of(text), prefix_size);
    return length;
}

// Odd byte counts round down: 3 bytes give 1 unit.
UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

namespace com {

BSTR alloc_bstr(std::u16string_view text) {
    // A view longer than UINT can count gives null instead of a truncated copy.
    if (text.size() > std::numeric_limits<UINT>::max()) return nullptr;
    return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

HRESULT return_bstr(std::u16string_view text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    *out = alloc_bstr(text);
    // Both an oversized length and a failed malloc arrive here as null and are reported as
    // E_OUTOFMEMORY.
    return *out ? S_OK : E_OUTOFMEMORY;
}

BSTR alloc_bstr_utf8(std::string_view text) {
    return alloc_bstr(platform::text::utf8_to_utf16(text));
}

std::string bstr::utf8() const { return platform::text::utf16_to_utf8(view()); }

}  // namespace com
