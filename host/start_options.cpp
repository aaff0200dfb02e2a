// Reading the host's command lines.
#include "host/start_options.h"

#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace host {

StartOptions parse_start(const std::vector<std::u16string>& args) {
    StartOptions options;
    bool print = false;
    bool file = false;
    // Mirrors the framework's parsing. Only an exact lower-case "/p" or "-p" counts as a print
    // request, and any argument not starting with '/' or '-' counts as its file.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (arg == u"/p" || arg == u"-p")
            print = true;
        else if (!arg.starts_with(u'/') && !arg.starts_with(u'-'))
            file = true;
    }
    options.ends_start = print && !file;
    // This pass ignores case. Each "/p" overwrites the product and skips the value it took, so
    // {"/p","/p"} yields the product "/p".
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (platform::text::equals_no_case(args[i], u"/p")) {
            options.start_product = i + 1 < args.size() ? args[i + 1] : std::u16string();
            ++i;
        }
    }
    return options;
}

ForwardedRequest parse_forwarded(std::u16string_view command_line) {
    const auto args = platform::shell::split_command_line(command_line);
    ForwardedRequest request;
    if (args.size() > 1) {
        // In "product /p" there is no third argument, so the name falls back to "/p" itself.
        request.name = platform::text::equals_no_case(args[1], u"/p") && args.size() >= 3
                           ? args[2]
                           : args[1];
    }
    request.to_page_handler = args.size() > 2;
    return request;
}

}  // namespace host
