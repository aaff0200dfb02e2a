// Command-line splitting with the Windows shell's rules, and the quoting that undoes it.
#include <fstream>
#include <iterator>

#include "platform/shell/shell.h"
#include "platform/text/text.h"

namespace platform::shell {
namespace {

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// Characters that make an argument need quotes. Only blanks separate, but quoting
// line breaks too keeps the text safe for other readers of command lines.
bool needs_quotes(std::u16string_view arg) {
    if (arg.empty()) return true;
    for (char16_t c : arg) {
        if (is_blank(c) || c == u'"' || c == u'\n' || c == u'\v') return true;
    }
    return false;
}

// A quote at `i`: inside quotes, a doubled quote is a literal one; any other quote
// toggles quoting. Returns the index after what was consumed.
std::size_t take_quote(std::u16string_view line, std::size_t i, bool& quoted, std::u16string& arg) {
    if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        arg.push_back(u'"');
        return i + 2;
    }
    quoted = !quoted;
    return i + 1;
}

// The program name: backslashes are literal; quotes group as elsewhere.
std::size_t take_program(std::u16string_view line, std::size_t i, std::u16string& arg) {
    bool quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == u'"') {
            i = take_quote(line, i, quoted, arg);
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            arg.push_back(c);
            ++i;
        }
    }
    return i;
}

std::size_t take_argument(std::u16string_view line, std::size_t i, std::u16string& arg) {
    bool quoted = false;
    while (i < line.size()) {
        const char16_t c = line[i];
        if (c == u'\\') {
            std::size_t end = i;
            while (end < line.size() && line[end] == u'\\') ++end;
            const std::size_t count = end - i;
            if (end < line.size() && line[end] == u'"') {
                arg.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    arg.push_back(u'"');
                    ++end;  // the escaped quote is consumed; an unescaped one is read next
                }
            } else {
                arg.append(count, u'\\');
            }
            i = end;
        } else if (c == u'"') {
            i = take_quote(line, i, quoted, arg);
        } else if (!quoted && is_blank(c)) {
            break;
        } else {
            arg.push_back(c);
            ++i;
        }
    }
    return i;
}

std::size_t skip_blanks(std::u16string_view line, std::size_t i) {
    while (i < line.size() && is_blank(line[i])) ++i;
    return i;
}

void append_program(std::u16string& out, std::u16string_view program) {
    if (!needs_quotes(program)) {
        out.append(program);
        return;
    }
    out.push_back(u'"');
    for (char16_t c : program) {
        if (c == u'"') out.push_back(u'"');
        out.push_back(c);
    }
    out.push_back(u'"');
}

void append_argument(std::u16string& out, std::u16string_view arg) {
    if (!needs_quotes(arg)) {
        out.append(arg);
        return;
    }
    out.push_back(u'"');
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes before the closing quote must not escape it.
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
}

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view command_line) {
    std::vector<std::u16string> args;
    std::size_t i = skip_blanks(command_line, 0);
    if (i == command_line.size()) return args;
    args.emplace_back();
    i = take_program(command_line, i, args.back());
    for (i = skip_blanks(command_line, i); i < command_line.size();
         i = skip_blanks(command_line, i)) {
        args.emplace_back();
        i = take_argument(command_line, i, args.back());
    }
    return args;
}

std::u16string build_command_line(const std::vector<std::u16string>& args) {
    std::u16string out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i == 0) {
            append_program(out, args[i]);
        } else {
            out.push_back(u' ');
            append_argument(out, args[i]);
        }
    }
    return out;
}

std::u16string own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::u16string> args;
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        args.push_back(text::utf8_to_utf16(std::string_view(raw).substr(start, end - start)));
        start = end + 1;
    }
    return build_command_line(args);
}

}  // namespace platform::shell
