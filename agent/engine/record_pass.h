#pragma once
// The read pass and the write pass, generic over a record kind's table of fields.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "agent/engine/field.h"
#include "agent/engine/parsers.h"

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

// Throws invalid_command naming the attribute.
[[noreturn]] void throw_double_quote(std::u16string_view key);

// Text to fields: a missing or empty value, or a number that does not parse, leaves the
// field as it is.
template <class Record>
void read_fields(Record& record, field_table<Record> fields, std::u16string_view source) {
    for (const field<Record>& f : fields) {
        const std::u16string_view value = attribute_view(source, f.key);
        if (value.empty()) continue;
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
                if (record.*f.int64 != undefined_int64) append_attribute(out, f.key, record.*f.int64);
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
        if (f.type == field_type::text && record.*f.text == undefined_text) (record.*f.text).clear();
    }
}

// The write pass: append the defined fields, then normalise.
template <class Record>
void write_fields(Record& record, field_table<Record> fields, std::u16string& attribute_text) {
    append_fields(record, fields, attribute_text);
    normalise_fields(record, fields);
}

// A value holding a double quote would end its attribute early and let the rest of the
// value pose as further attributes: refuse it.
template <class Record>
void check_writable(const Record& record, field_table<Record> fields) {
    for (const field<Record>& f : fields) {
        if (f.type == field_type::text && record.*f.text != undefined_text &&
            (record.*f.text).find(u'"') != std::u16string::npos) {
            throw_double_quote(f.key);
        }
    }
}

}  // namespace bf
