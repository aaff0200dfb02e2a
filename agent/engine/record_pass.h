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

// Text to fields. Each field takes the value of the first key + "=" in the source, as
// get_attribute finds it; all keys are looked for in one pass over the "="s.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, std::u16string_view source) {
    if (fields.size() > 64) {  // beyond the pending mask: one search per field
        for (const field<Record>& f : fields) store_value(record, f, attribute_view(source, f.key));
        return;
    }
    std::uint64_t pending =
        fields.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << fields.size()) - 1;
    for (std::size_t eq = find_unit(source, u'='); pending != 0 && eq != std::u16string_view::npos;
         eq = find_unit(source, u'=', eq + 1)) {
        for (std::uint64_t bits = pending; bits != 0; bits &= bits - 1) {
            const int i = std::countr_zero(bits);
            const field<Record>& f = fields[i];
            if (!key_ends_at(source, eq, f.key)) continue;
            pending &= ~(std::uint64_t{1} << i);
            store_value(record, f, attribute_value_at(source, eq + 1));
        }
    }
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
