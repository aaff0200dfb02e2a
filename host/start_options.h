#pragma once
// The host's command line: the product to start with, and the forwarded line of a
// second launch.
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct StartOptions {
    // The argument after the last "/p" (any case); empty when none follows.
    std::u16string start_product;
    // The framework's own parsing reads a lower-case "/p" (or "-p") as a print request
    // and a bare argument as its file; a print request without a file ends the start.
    bool ends_start = false;
};

// `args` starts with the program.
StartOptions parse_start(const std::vector<std::u16string>& args);

struct ForwardedRequest {
    std::u16string name;           // the product to show; empty: none
    bool to_page_handler = false;  // more than two arguments: the page handler gets the text
};

ForwardedRequest parse_forwarded(std::u16string_view command_line);

}  // namespace host
