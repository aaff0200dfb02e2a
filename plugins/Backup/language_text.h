#pragma once
// The product's messages from its Language configuration ("[section]" and
// "key=text" lines), with %s filled from the notice's arguments in order.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace backup {

class LanguageText {
public:
    // Reads the "application" section of the file; an unreadable file gives no texts.
    static LanguageText load(const std::string& path);
    static LanguageText parse(std::string_view text);

    std::optional<std::string> find(const std::string& id) const;
    std::size_t size() const { return texts_.size(); }

private:
    std::map<std::string, std::string> texts_;
};

// Fills each %s of `format` with the next argument (a missing one gives an empty text);
// "%%" gives "%". Other conversions stay as written.
std::string fill_format(std::string_view format, const std::vector<std::string>& args);

}  // namespace backup
