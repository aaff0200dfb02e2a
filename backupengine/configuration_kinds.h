#pragma once
// The kinds of configuration objects the engine keeps, the attribute that names an
// object of each kind, and the order in which their attributes are written back.
#include <string>
#include <string_view>
#include <vector>

namespace backupengine {

struct configuration_kind {
    std::string_view element;
    // Attribute naming one object; empty for a kind with a single object.
    std::string_view identity;
    std::vector<std::string_view> fields;
};

// Nothing for an element that is not a configuration object.
const configuration_kind* find_configuration_kind(std::string_view element);

// Why `value` cannot be the number attribute `key` of `element` (not a decimal
// number, out of the field's range, or negative where a count or rate is meant);
// empty when it can, or when the attribute is not a number. An empty value clears.
std::string number_refusal(std::string_view element, std::string_view key, std::string_view value);

// The lists of "get-database", in reply order.
const std::vector<std::string_view>& database_kinds();

}  // namespace backupengine
