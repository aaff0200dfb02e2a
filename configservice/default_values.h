#pragma once
// Default values that come with the installation: <root>/<Product>/config/<Config>.conf,
// UTF-8, sections in brackets and key=value lines.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "configservice/value_key.h"

namespace configservice {

class default_values {
public:
    using logger = std::function<void(const std::string&)>;

    // Replaces what was read before with what the installation holds now.
    void load(const std::filesystem::path& root, const logger& log);
    // `key` must be folded.
    std::optional<std::u16string> get(const value_key& key) const;

    // Adds the values of one file's text; a later line wins over an earlier one.
    void parse(std::string_view text, std::u16string_view product, std::u16string_view config);

private:
    std::map<value_key, std::u16string> values_;
};

}  // namespace configservice
