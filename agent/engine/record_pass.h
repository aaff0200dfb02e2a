#pragma once
// The read pass and the write pass, generic over a record kind's table of fields.
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

// Appends ` key="value"`.
void append_attribute(std::u16string& out, std::u16string_view key, std::u16string_view value);
void append_attribute(std::u16string& out, std::u16string_view key, std::int64_t value);
void append_attribute(std::u16string& out, std::u16string_view key, std::uint64_t value);

// Throws invalid_command when the value cannot be written as an attribute: a double quote
// would end the value early, and "/>" ends the element wherever it stands, quoted or not.
void check_value_writable(std::u16string_view key, std::u16string_view value);

// Stores one attribute value: text unchanged, numbers when they parse; empty leaves the
// field as it is.
template <class Record>
void store_value(Record& record, const field<Record>& f, std::u16string_view value) {
    if (value.empty()) return;
    switch (f.type) {
        case field_type::text:
            (record.*f.text).assign(value);
            break;
        case field_type::int32:
            parse_decimal(value, record.*f.int32);
            break;
        case field_type::int64:
            parse_decimal(value, record.*f.int64);
            break;
        case field_type::uint64:
            parse_decimal(value, record.*f.uint64);
            break;
    }
}

// The fields whose key may end right before an "=", told by the two units before it
// (each folded to its low six bits): a cheap filter in front of the full comparison of
// the key. Holds at most 64 fields.
struct key_filter {
    std::uint64_t last[64];
    std::uint64_t second_last[64];
};

template <class Record>
key_filter make_key_filter(field_table<Record> fields) {
    // Keys shorter than one or two units pass every unit in that place.
    std::uint64_t no_last = 0, no_second_last = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key.size() < 1) no_last |= std::uint64_t{1} << i;
        if (fields[i].key.size() < 2) no_second_last |= std::uint64_t{1} << i;
    }
    key_filter filter;
    for (std::size_t c = 0; c < 64; ++c) {
        filter.last[c] = no_last;
        filter.second_last[c] = no_second_last;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::u16string_view key = fields[i].key;
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (key.size() >= 1) filter.last[key[key.size() - 1] & 63] |= bit;
        if (key.size() >= 2) filter.second_last[key[key.size() - 2] & 63] |= bit;
    }
    return filter;
}

// Text to fields with a filter made from the same table (at most 64 fields). Each field
// takes the value of the first key + "=" in the source, as get_attribute finds it; all
// keys are looked for in one pass over the "="s.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, const key_filter& filter,
                 std::u16string_view source) {
    std::uint64_t pending =
        fields.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << fields.size()) - 1;
    for (std::size_t eq = find_unit(source, u'='); pending != 0 && eq != std::u16string_view::npos;
         eq = find_unit(source, u'=', eq + 1)) {
        std::uint64_t candidates = pending;
        if (eq >= 1) candidates &= filter.last[source[eq - 1] & 63];
        if (eq >= 2) candidates &= filter.second_last[source[eq - 2] & 63];
        for (; candidates != 0; candidates &= candidates - 1) {
            const int i = std::countr_zero(candidates);
            const field<Record>& f = fields[i];
            if (!key_ends_at(source, eq, f.key)) continue;
            pending &= ~(std::uint64_t{1} << i);
            store_value(record, f, attribute_value_at(source, eq + 1));
        }
    }
}

// Text to fields, as above.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, std::u16string_view source) {
    if (fields.size() > 64) {  // beyond the filter: one search per field
        for (const field<Record>& f : fields) store_value(record, f, attribute_view(source, f.key));
        return;
    }
    read_fields(record, fields, make_key_filter(fields), source);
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

// Refuses (invalid_command) a value that would let the rest of it pose as further
// attributes or elements.
template <class Record>
void check_writable(const Record& record, field_table<Record> fields) {
    for (const field<Record>& f : fields) {
        if (f.type == field_type::text && record.*f.text != undefined_text) {
            check_value_writable(f.key, record.*f.text);
        }
    }
}

}  // namespace bf
