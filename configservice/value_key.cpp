/*
 * Builds a value_key with each of its four parts lowered by to_lower, so keys that differ only in
 * case become equal.
 */
#include "configservice/value_key.h"

#include "platform/text/text.h"

namespace configservice {

value_key value_key::folded(std::u16string_view product, std::u16string_view config,
                            std::u16string_view section, std::u16string_view key) {
    using platform::text::to_lower;
    return {to_lower(product), to_lower(config), to_lower(section), to_lower(key)};
}

}  // namespace configservice
