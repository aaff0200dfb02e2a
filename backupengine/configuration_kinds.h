#pragma once
// The kinds of configuration objects the engine keeps, the attribute that names an
// object of each kind, and the order in which their attributes are written back.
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

// The lists of "get-database", in reply order.
const std::vector<std::string_view>& database_kinds();

}  // namespace backupengine
