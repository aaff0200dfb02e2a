#pragma once
// One field of a record kind's table: the attribute key, the value type and where the
// value lives in the record. Both passes are driven by these tables.
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/engine/record_text.h"

namespace bf {

inline constexpr std::u16string_view undefined_text = u"<<undefined>>";
inline constexpr std::int32_t undefined_int = -1;
inline constexpr std::int64_t undefined_int64 = -1;
inline constexpr std::uint64_t undefined_uint64 = ~std::uint64_t{0};

enum class field_type { text, int32, int64, uint64 };

template <class Record>
struct field {
    std::u16string_view key;
    field_type type;
    union {
        record_text Record::*text;
        std::int32_t Record::*int32;
        std::int64_t Record::*int64;
        std::uint64_t Record::*uint64;
    };

    constexpr field(std::u16string_view k, record_text Record::*m)
        : key(k), type(field_type::text), text(m) {}
    constexpr field(std::u16string_view k, std::int32_t Record::*m)
        : key(k), type(field_type::int32), int32(m) {}
    constexpr field(std::u16string_view k, std::int64_t Record::*m)
        : key(k), type(field_type::int64), int64(m) {}
    constexpr field(std::u16string_view k, std::uint64_t Record::*m)
        : key(k), type(field_type::uint64), uint64(m) {}
};

}  // namespace bf
