#pragma once
// Where a value lives: product, configuration, section and key, compared with case
// ignored (folded to lower case unit by unit).
#include <string>
#include <string_view>
#include <tuple>

namespace configservice {

struct value_key {
    std::u16string product, config, section, key;

    // The same key with every part folded, for storage and comparison.
    static value_key folded(std::u16string_view product, std::u16string_view config,
                            std::u16string_view section, std::u16string_view key);
    bool operator<(const value_key& other) const {
        return std::tie(product, config, section, key) <
               std::tie(other.product, other.config, other.section, other.key);
    }
};

}  // namespace configservice
