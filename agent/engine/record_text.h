#pragma once
// The text of a record field: UTF-16, owned, with room for short texts inside the object.
// Replies carry tens of thousands of fields, most of them names, numbers, short values and
// "<<undefined>>", a little longer than the 7 units a std::u16string keeps inline, so each
// used to cost a heap block. This keeps up to 14 units inline in the same 32 bytes and puts
// only longer texts on the heap. It is a storage type: read it as a std::u16string_view (it
// converts implicitly) and take str() where a std::u16string is needed.
#include <compare>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace bf {

class record_text {
public:
    static constexpr std::size_t inline_units = 14;
    static constexpr std::size_t max_size = 0x7fffffff;

    record_text() noexcept : word_(0), local_{} {}
    // From anything a std::u16string_view is made of: literals, views, std::u16string.
    template <class Text>
        requires std::is_convertible_v<const Text&, std::u16string_view> &&
                 (!std::is_same_v<std::remove_cvref_t<Text>, record_text>)
    record_text(const Text& text) : record_text() {
        assign(std::u16string_view(text));
    }
    record_text(const record_text& other) : record_text() { assign(other.view()); }
    record_text(record_text&& other) noexcept : word_(other.word_) { take_storage(other); }
    ~record_text() { release(); }

    record_text& operator=(const record_text& other) {
        assign(other.view());
        return *this;
    }
    record_text& operator=(record_text&& other) noexcept {
        if (this != &other) {
            release();
            word_ = other.word_;
            take_storage(other);
        }
        return *this;
    }
    template <class Text>
        requires std::is_convertible_v<const Text&, std::u16string_view> &&
                 (!std::is_same_v<std::remove_cvref_t<Text>, record_text>)
    record_text& operator=(const Text& text) {
        assign(std::u16string_view(text));
        return *this;
    }

    // Replaces the text. `text` may lie inside this one. The room the text has is kept when
    // the new one fits; otherwise a heap block of exactly its size replaces it. On failure
    // (std::bad_alloc, std::length_error) the text is unchanged.
    void assign(std::u16string_view text) {
        if (text.size() > capacity()) return assign_longer(text);
        // The text may be a part of this one: move, not copy. (The traits also take the
        // empty view, whose address may be null.)
        std::char_traits<char16_t>::move(storage(), text.data(), text.size());
        word_ = (word_ & heap_bit) | static_cast<std::uint32_t>(text.size());
    }
    // Empties the text and keeps its room.
    void clear() noexcept { word_ &= heap_bit; }

    std::size_t size() const noexcept { return word_ & ~heap_bit; }
    bool empty() const noexcept { return size() == 0; }
    std::size_t capacity() const noexcept { return on_heap() ? heap_capacity() : inline_units; }
    const char16_t* data() const noexcept { return on_heap() ? heap_data() : local_; }
    std::u16string_view view() const noexcept { return {data(), size()}; }
    operator std::u16string_view() const noexcept { return view(); }
    std::u16string str() const { return std::u16string(view()); }

    friend bool operator==(const record_text& a, std::u16string_view b) noexcept {
        return a.view() == b;
    }
    friend std::strong_ordering operator<=>(const record_text& a, std::u16string_view b) noexcept {
        return a.view() <=> b;
    }
    // Two record texts, matched exactly so that a literal still takes the view forms.
    template <std::same_as<record_text> Other>
    friend bool operator==(const record_text& a, const Other& b) noexcept {
        return a.view() == b.view();
    }
    template <std::same_as<record_text> Other>
    friend std::strong_ordering operator<=>(const record_text& a, const Other& b) noexcept {
        return a.view() <=> b.view();
    }

private:
    static constexpr std::uint32_t heap_bit = 0x80000000;

    // On the heap, the block's address and its capacity (in units) lie where the inline
    // units would; they are copied in and out, as they need not be aligned.
    bool on_heap() const noexcept { return (word_ & heap_bit) != 0; }
    char16_t* heap_data() const noexcept {
        char16_t* block;
        std::memcpy(&block, local_, sizeof block);
        return block;
    }
    std::uint32_t heap_capacity() const noexcept {
        std::uint32_t units;
        std::memcpy(&units, reinterpret_cast<const char*>(local_) + sizeof(char16_t*), sizeof units);
        return units;
    }
    char16_t* storage() noexcept { return on_heap() ? heap_data() : local_; }
    void assign_longer(std::u16string_view text);
    // Takes other's storage (word_ already copied), leaving other empty and inline.
    void take_storage(record_text& other) noexcept {
        std::memcpy(local_, other.local_, sizeof local_);
        other.word_ = 0;
    }
    void release() noexcept {
        if (on_heap()) delete[] heap_data();
        word_ = 0;
    }

    std::uint32_t word_;  // the size in units, and heap_bit while the text is on the heap
    char16_t local_[inline_units];
};

static_assert(sizeof(record_text) == 32);

// Writes the text as UTF-8 (for test messages and logs).
std::ostream& operator<<(std::ostream& out, const record_text& text);

}  // namespace bf
