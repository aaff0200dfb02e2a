#pragma once
// The page's action links: "click:action?name=value&..." (values URL-encoded by the
// page script) and "checkbox:identifier".
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace backup {

struct PageLink {
    std::string action;
    std::map<std::string, std::string> args;

    // The argument's value, or empty when the link does not carry it.
    std::string arg(const std::string& name) const {
        const auto it = args.find(name);
        return it == args.end() ? std::string() : it->second;
    }
    bool has(const std::string& name) const { return args.count(name) != 0; }
};

// Decodes %XX escapes into bytes ("+" stays a plus sign). Nothing for a broken escape
// or a decoded NUL byte, which no path or setting may carry.
std::optional<std::string> percent_decode(std::string_view text);

// Parses the text after "click:". Nothing when the action is empty or an escape is
// broken; a name given twice keeps its last value.
std::optional<PageLink> parse_click(std::string_view rest);

}  // namespace backup
