#pragma once
// How autocall prints values: texts as they are, numbers in decimal, records as one
// "Field=Value" line per field, objects as "(object NAME)".
#include <string>
#include <vector>

#include "platform/com/typelib/typeinfo.h"

namespace autocall {

// One line, or for a record one line per field, each "prefix" + "Field=Value"
// (nested records as "prefix" + "Field.Sub=Value"). Nothing for VT_EMPTY.
std::vector<std::string> value_lines(const VARIANT& value, const std::string& prefix = {});

// The value on one line (a record's fields joined by ", ").
std::string value_text(const VARIANT& value);

// "BSTR", "long", "int64", "IConfiguration**", ... for a type in `info`'s library.
std::string type_text(ITypeInfo* info, const TYPEDESC& type);

}  // namespace autocall
