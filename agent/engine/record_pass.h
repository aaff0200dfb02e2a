#pragma once
// The read pass and the write pass, generic over a record kind's table of fields.
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "agent/engine/attribute_escapes.h"
#include "agent/engine/field.h"
#include "agent/engine/parsers.h"
#include "agent/engine/unit_search.h"

namespace bf {

template <class Record>
using field_table = std::span<const field<Record>>;

// Decimal text with leading white space and an optional sign; digits may be followed by
// anything. Returns false (value untouched) when there are no digits or it is out of range.
bool parse_decimal(std::u16string_view text, std::int32_t& value);
bool parse_decimal(std::u16string_view text, std::int64_t& value);
bool parse_decimal(std::u16string_view text, std::uint64_t& value);

// Appends ` key="value"`, a text value escaped (agent/engine/attribute_escapes.h).
void append_attribute(std::u16string& out, std::u16string_view key, std::u16string_view value);
void append_attribute(std::u16string& out, std::u16string_view key, std::int64_t value);
void append_attribute(std::u16string& out, std::u16string_view key, std::uint64_t value);

// Throws invalid_command when the value cannot be written as an attribute: escaping makes
// every other value safe, but a NUL names nothing the engine could act on.
void check_value_writable(std::u16string_view key, std::u16string_view value);

// The common case of a number, read inline: it starts with a digit and has at most
// eighteen of them (so it fits any number field), maybe followed by something else.
// False when parse_decimal has to decide.
inline bool short_decimal(std::u16string_view text, std::uint64_t& value) {
    const std::size_t limit = text.size() < 19 ? text.size() : 19;
    std::size_t i = 0;
    value = 0;
    for (; i < limit; ++i) {
        const unsigned digit = static_cast<unsigned>(text[i]) - u'0';
        if (digit > 9) break;
        value = value * 10 + digit;
    }
    return i > 0 && i < 19;
}

// Stores one attribute value: text with its escapes undone, numbers when they parse;
// empty leaves the field as it is. `percent`: whether the value holds a "%".
template <class Record>
void store_value(Record& record, const field<Record>& f, std::u16string_view value, bool percent) {
    if (value.empty()) return;
    std::uint64_t digits = 0;
    switch (f.type) {
        case field_type::text:
            assign_decoded(record.*f.text, value, percent);
            break;
        case field_type::int32:
            if (short_decimal(value, digits) && digits <= 2147483647) {
                record.*f.int32 = static_cast<std::int32_t>(digits);
            } else {
                parse_decimal(value, record.*f.int32);
            }
            break;
        case field_type::int64:
            if (short_decimal(value, digits)) {
                record.*f.int64 = static_cast<std::int64_t>(digits);
            } else {
                parse_decimal(value, record.*f.int64);
            }
            break;
        case field_type::uint64:
            if (short_decimal(value, digits)) {
                record.*f.uint64 = digits;
            } else {
                parse_decimal(value, record.*f.uint64);
            }
            break;
    }
}

template <class Record>
void store_value(Record& record, const field<Record>& f, std::u16string_view value) {
    store_value(record, f, value,
                f.type == field_type::text && find_unit(value, u'%') != std::u16string_view::npos);
}

// Where the keys of a table (at most 64 fields) can be recognised fast: which fields may
// end in a given unit and in a given unit before it (by their low six bits), and each
// key's last four units as they lie in the text before its "=".
struct key_index {
    std::uint64_t by_last[64];
    std::uint64_t by_second_last[64];
    std::uint64_t tail[64];
    std::uint64_t tail_mask[64];  // keys shorter than four units leave the rest free
};

// Four units as one number, the first in the low bits.
inline std::uint64_t pack_units(const char16_t* units) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t packed;
        std::memcpy(&packed, units, sizeof packed);
        return packed;
    } else {
        return std::uint64_t{units[0]} | std::uint64_t{units[1]} << 16 |
               std::uint64_t{units[2]} << 32 | std::uint64_t{units[3]} << 48;
    }
}

template <class Record>
key_index make_key_index(field_table<Record> fields) {
    // Keys shorter than one or two units pass every unit in that place.
    std::uint64_t no_last = 0, no_second_last = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key.size() < 1) no_last |= std::uint64_t{1} << i;
        if (fields[i].key.size() < 2) no_second_last |= std::uint64_t{1} << i;
    }
    key_index index;
    for (std::size_t c = 0; c < 64; ++c) {
        index.by_last[c] = no_last;
        index.by_second_last[c] = no_second_last;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::u16string_view key = fields[i].key;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (key.size() >= 1) index.by_last[key[key.size() - 1] & 63] |= bit;
        if (key.size() >= 2) index.by_second_last[key[key.size() - 2] & 63] |= bit;
        char16_t tail[4] = {};
        const std::size_t n = key.size() < 4 ? key.size() : 4;
        key.substr(key.size() - n).copy(tail + (4 - n), n);
        index.tail[i] = pack_units(tail);
        index.tail_mask[i] = n == 0 ? 0 : ~std::uint64_t{0} << (16 * (4 - n));
    }
    return index;
}

// Whether field i's key ends right before position `equals`.
template <class Record>
bool key_at(std::u16string_view text, std::size_t equals, const field<Record>& f,
            const key_index& index, std::size_t i) {
    const std::u16string_view key = f.key;
    if (equals < 4 || equals < key.size()) return key_ends_at(text, equals, key);
    if ((pack_units(text.data() + equals - 4) & index.tail_mask[i]) != index.tail[i]) return false;
    if (key.size() <= 4) return true;
    // The rest four units at a time, backwards; the last block may overlap the tail.
    const char16_t* start = text.data() + equals - key.size();
    for (std::size_t at = key.size() - 4;;) {
        at = at >= 4 ? at - 4 : 0;
        if (pack_units(start + at) != pack_units(key.data() + at)) return false;
        if (at == 0) return true;
    }
}

// Text to fields with the key index of the same table (at most 64 fields). Each field
// takes the value of the first key + "=" in the source, as get_attribute finds it; all
// keys are looked for in one pass over the "="s.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, const key_index& index,
                 std::u16string_view source) {
    std::uint64_t pending =
        fields.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << fields.size()) - 1;
    for (std::size_t eq = find_unit(source, u'='); pending != 0 && eq != std::u16string_view::npos;
         eq = find_unit(source, u'=', eq + 1)) {
        std::uint64_t candidates = pending;
        if (eq >= 1) candidates &= index.by_last[source[eq - 1] & 63];
        if (eq >= 2) candidates &= index.by_second_last[source[eq - 2] & 63];
        for (; candidates != 0; candidates &= candidates - 1) {
            const int i = std::countr_zero(candidates);
            const field<Record>& f = fields[i];
            if (!key_at(source, eq, f, index, i)) continue;
            pending &= ~(std::uint64_t{1} << i);
            const marked_value value = marked_value_at(source, eq + 1);
            store_value(record, f, value.text, value.percent);
        }
    }
}

// Text to fields, as above.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, std::u16string_view source) {
    if (fields.size() > 64) {  // beyond the index: one search per field
        for (const field<Record>& f : fields) store_value(record, f, attribute_view(source, f.key));
        return;
    }
    read_fields(record, fields, make_key_index(fields), source);
}

// Appends every defined field as ` key="value"`, in table order.
template <class Record>
void append_fields(const Record& record, field_table<Record> fields, std::u16string& out) {
    for (const field<Record>& f : fields) {
        switch (f.type) {
            case field_type::text:
                if (record.*f.text != undefined_text) append_attribute(out, f.key, record.*f.text);
                break;
            case field_type::int32:
                if (record.*f.int32 != undefined_int)
                    append_attribute(out, f.key, std::int64_t{record.*f.int32});
                break;
            case field_type::int64:
                if (record.*f.int64 != undefined_int64)
                    append_attribute(out, f.key, record.*f.int64);
                break;
            case field_type::uint64:
                if (record.*f.uint64 != undefined_uint64)
                    append_attribute(out, f.key, record.*f.uint64);
                break;
        }
    }
}

// Undefined text fields become empty; numbers keep their undefined values.
template <class Record>
void normalise_fields(Record& record, field_table<Record> fields) {
    for (const field<Record>& f : fields) {
        if (f.type == field_type::text && record.*f.text == undefined_text)
            (record.*f.text).clear();
    }
}

// The write pass: append the defined fields, then normalise.
template <class Record>
void write_fields(Record& record, field_table<Record> fields, std::u16string& attribute_text) {
    append_fields(record, fields, attribute_text);
    normalise_fields(record, fields);
}

// Refuses (invalid_command) a value the engine could not be sent.
template <class Record>
void check_writable(const Record& record, field_table<Record> fields) {
    for (const field<Record>& f : fields) {
        if (f.type == field_type::text && record.*f.text != undefined_text) {
            check_value_writable(f.key, record.*f.text);
        }
    }
}

}  // namespace bf
