/*
 * Parses reg-style argument lists into a Command and runs them against platform::registry keys.
 * parse_command checks every argument and, for add, already encodes the data to store, so
 * malformed input fails before any key is opened or created. run_command then dispatches to
 * run_query, run_add or run_delete. Each failure ends as one ERROR line on err with exit code 1;
 * questions asked without /f go to out and are answered from in.
 */
#include "tools/reg/reg_command.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>

#include "platform/text/text.h"

namespace reg_tool {

namespace {

using platform::registry::Hive;
using platform::registry::Key;
using platform::registry::Status;
using platform::registry::ValueType;
using platform::text::equals_no_case;
using platform::text::utf16_to_utf8;
using platform::text::utf8_to_utf16;

// Printed by report for Status::not_found, so a missing key and a missing value read the same.
constexpr const char* not_found_message =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* usage =
    "REG QUERY KeyName [/v ValueName | /ve]\n"
    "REG ADD KeyName [/v ValueName | /ve] [/t Type] [/d Data] [/f]\n"
    "REG DELETE KeyName [/v ValueName | /ve | /va] [/f]\n"
    "\n"
    "  KeyName  HKCU\\SubKey or HKCR\\SubKey (also HKEY_CURRENT_USER, HKEY_CLASSES_ROOT)\n"
    "  Type     REG_SZ (the default), REG_DWORD (decimal or 0x hex), REG_BINARY (hex digits),\n"
    "           REG_NONE (hex digits)\n";

// Compares the UTF-16 forms without case, so "ADD", "/V" and "reg_dword" all match.
bool same(std::string_view a, std::string_view b) {
    return equals_no_case(utf8_to_utf16(a), utf8_to_utf16(b));
}

// Splits at the first backslash: the part before must be a hive parse_hive accepts, and the rest
// becomes key_path unchanged, doubled backslashes included. "HKCR" and "HKCU\\" both give an empty
// path.
bool parse_key(std::string_view argument, Command& command) {
    const auto separator = argument.find('\\');
    const auto hive_name = argument.substr(0, separator);
    if (!platform::registry::parse_hive(utf8_to_utf16(hive_name), command.hive)) return false;
    command.key_path = separator == std::string_view::npos
                           ? std::u16string()
                           : utf8_to_utf16(argument.substr(separator + 1));
    return true;
}

// Looks the name up without case among the four supported types; any other name, such as
// REG_MULTI_SZ, returns false and leaves type as it was.
bool parse_type(std::string_view text, ValueType& type) {
    const struct {
        const char* name;
        ValueType type;
    } types[] = {{"REG_SZ", ValueType::sz},
                 {"REG_DWORD", ValueType::dword},
                 {"REG_BINARY", ValueType::binary},
                 {"REG_NONE", ValueType::none}};
    for (const auto& known : types) {
        if (same(text, known.name)) {
            type = known.type;
            return true;
        }
    }
    return false;
}

const char* type_name(ValueType type) {
    switch (type) {
        case ValueType::sz:
            return "REG_SZ";
        case ValueType::dword:
            return "REG_DWORD";
        case ValueType::binary:
            return "REG_BINARY";
        case ValueType::none:
            return "REG_NONE";
    }
    return "REG_UNKNOWN";
}

// Decimal, or hexadecimal after "0x"; nothing else, and nothing above 32 bits.
bool parse_dword(std::string_view text, std::uint32_t& value) {
    int base = 10;
    // The prefix is dropped only when something follows it: "0x" alone parses 0 in base 10, then
    // fails the end check at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    // A 64-bit result lets 4294967296 or 0x100000000 parse and then fail the UINT32_MAX check.
    std::uint64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    // from_chars takes no sign or leading space, so "-1", "+1" and " 1" fail; the end check
    // refuses trailing text as in "12abc".
    if (error != std::errc() || end != text.data() + text.size() || parsed > UINT32_MAX) {
        return false;
    }
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Reads two hex digits per byte in either case: "00fF10" gives bytes 00 FF 10. An odd length like
// "ABC" fails, and an empty text gives no bytes.
bool parse_binary(std::string_view text, std::string& bytes) {
    if (text.size() % 2) return false;
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (error != std::errc() || end != text.data() + i + 2) return false;
        bytes.push_back(static_cast<char>(value));
    }
    return true;
}

// Writes each UTF-16 unit low byte first, then a zero unit: u"A" becomes 41 00 00 00.
std::string utf16le_bytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(2, '\0');
    return bytes;
}

// Produces the bytes set_value stores for the /d text, or an ERROR message. REG_SZ takes any text,
// REG_DWORD a number or nothing, REG_BINARY and REG_NONE pairs of hex digits.
bool encode_data(ValueType type, std::string_view text, std::string& bytes, std::string& error) {
    switch (type) {
        case ValueType::sz:
            bytes = utf16le_bytes(utf8_to_utf16(text));
            return true;
        case ValueType::dword: {
            std::uint32_t value = 0;
            // Empty data keeps value at 0, so /t REG_DWORD without /d stores four zero bytes.
            if (!text.empty() && !parse_dword(text, value)) {
                error = "ERROR: Invalid REG_DWORD data \"" + std::string(text) +
                        "\": give a number from 0 to 4294967295 (decimal or 0x hex).";
                return false;
            }
            bytes.clear();
            // Low byte first: 0x1F gives 1F 00 00 00, and 4294967295 gives four FF bytes.
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(value >> shift));
            return true;
        }
        case ValueType::binary:
        case ValueType::none:
            if (!parse_binary(text, bytes)) {
                error = "ERROR: Invalid binary data \"" + std::string(text) +
                        "\": give pairs of hex digits.";
                return false;
            }
            return true;
    }
    return false;
}

// Two uppercase hex digits per byte, high half first: bytes 0A 0B print as 0A0B.
std::string hex_bytes(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xF]);
    }
    return text;
}

// Turns stored bytes back into query text. REG_SZ reads units up to the first zero unit, dropping
// an odd last byte; a four-byte DWORD prints as lowercase hex after 0x; anything else prints
// through hex_bytes.
std::string format_data(ValueType type, std::string_view bytes) {
    if (type == ValueType::sz) {
        std::u16string text;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            const auto unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    (static_cast<unsigned char>(bytes[i + 1]) << 8));
            if (unit == u'\0') break;
            text.push_back(unit);
        }
        return utf16_to_utf8(text);
    }
    if (type == ValueType::dword && bytes.size() == 4) {
        std::uint32_t value = 0;
        // Walks from the last byte down, undoing encode_data's order: FF 00 00 00 prints as 0xff.
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
        char text[16];
        std::snprintf(text, sizeof text, "0x%x", value);
        return text;
    }
    return hex_bytes(bytes);
}

// Any hive other than current_user prints as HKEY_CLASSES_ROOT. The path comes from the opened
// key, not command.key_path, so a lowercase query shows the stored case.
std::string display_key(const Command& command, const Key& key) {
    std::string name =
        command.hive == Hive::current_user ? "HKEY_CURRENT_USER" : "HKEY_CLASSES_ROOT";
    const auto path = key.path();
    if (!path.empty()) name += "\\" + utf16_to_utf8(path);
    return name;
}

std::string display_value_name(std::u16string_view name) {
    return name.empty() ? "(Default)" : utf16_to_utf8(name);
}

// Prints one value line.
Status print_value(const Key& key, std::u16string_view name, std::ostream& out) {
    // The first query passes no buffer and learns the size; the second reads into a buffer of that
    // size. If the value grew in between, more_data restarts with a fresh size.
    for (;;) {
        ValueType type = ValueType::none;
        std::uint32_t size = 0;
        Status status = key.query_value(name, &type, nullptr, &size);
        if (status != Status::ok) return status;
        std::string bytes(size, '\0');
        status = key.query_value(name, &type, bytes.data(), &size);
        if (status == Status::more_data) continue;  // changed meanwhile; ask again
        if (status != Status::ok) return status;
        // The second read may report fewer bytes than the first, so the buffer is cut to that
        // size.
        bytes.resize(size);
        out << "    " << display_value_name(name) << "    " << type_name(type) << "    "
            << format_data(type, bytes) << "\n";
        return Status::ok;
    }
}

// Prints one message per Status and returns 1; only ok returns 0 and prints nothing. store_error
// adds last_store_error's text.
int report(Status status, std::ostream& err) {
    switch (status) {
        case Status::ok:
            return 0;
        case Status::not_found:
            err << not_found_message << "\n";
            break;
        case Status::invalid_argument:
            err << "ERROR: Invalid key or value name.\n";
            break;
        case Status::store_error:
            err << "ERROR: " << platform::registry::last_store_error() << "\n";
            break;
        case Status::more_data:
            err << "ERROR: The value changed while it was read.\n";
            break;
    }
    return 1;
}

// The question is flushed before reading. Only an answer starting with y or Y confirms; "no", an
// empty line and end of input refuse.
bool confirm(const std::string& question, std::ostream& out, std::istream& in) {
    out << question << std::flush;
    std::string answer;
    if (!std::getline(in, answer)) out << "\n";  // no answer: end the question's line
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// A refusal is not a failure: the message goes to out and the exit code is 0.
int cancelled(std::ostream& out) {
    out << "The operation was canceled by the user.\n";
    return 0;
}

// Opens without creating, so querying a missing key gives not_found.
int run_query(const Command& command, std::ostream& out, std::ostream& err) {
    Key key;
    Status status = Key::open(command.hive, command.key_path, key);
    if (status != Status::ok) return report(status, err);
    if (command.selector != ValueSelector::key_only) {
        // Shown under the name it was created with, whatever case was asked for.
        std::u16string name = command.value_name;
        // Every value is compared, and the last one equal without case supplies the name, so /v
        // count prints as Count. With no match the typed name stays and print_value returns
        // not_found.
        std::vector<Key::ValueInfo> values;
        if ((status = key.values(values)) != Status::ok) return report(status, err);
        for (const auto& value : values) {
            if (equals_no_case(value.name, name)) name = value.name;
        }
        // The line is collected first, so a failing read leaves out empty.
        std::ostringstream line;
        status = print_value(key, name, line);
        if (status != Status::ok) return report(status, err);
        out << "\n" << display_key(command, key) << "\n" << line.str() << "\n";
        return 0;
    }
    std::vector<Key::ValueInfo> values;
    std::vector<std::u16string> subkeys;
    // Both lists are read before anything is printed, so a failure in either leaves out empty.
    if ((status = key.values(values)) != Status::ok || (status = key.subkeys(subkeys)) != Status::ok) {
        return report(status, err);
    }
    const auto name = display_key(command, key);
    out << "\n" << name << "\n";
    for (const auto& value : values) {
        status = print_value(key, value.name, out);
        // A listed value that is no longer found is skipped; any other error stops the listing
        // midway with exit code 1.
        if (status != Status::ok && status != Status::not_found) return report(status, err);
    }
    out << "\n";
    for (const auto& subkey : subkeys) {
        out << name << "\\" << utf16_to_utf8(subkey) << "\n";
    }
    return 0;
}

// Creates the key path if missing, so add without a value switch only makes the key. An existing
// value is replaced only with /f or a yes answer.
int run_add(const Command& command, std::ostream& out, std::ostream& err, std::istream& in) {
    Key key;
    Status status = Key::create(command.hive, command.key_path, key);
    if (status != Status::ok) return report(status, err);
    if (command.selector != ValueSelector::key_only) {
        // With null type, buffer and size the result is used only to tell whether the value
        // exists.
        if (!command.force && key.query_value(command.value_name, nullptr, nullptr, nullptr) ==
                                  Status::ok) {
            if (!confirm("Value " + display_value_name(command.value_name) + " exists, overwrite(Yes/No)? ",
                         out, in)) {
                return cancelled(out);
            }
        }
        status = key.set_value(command.value_name, command.type, command.data.data(),
                               static_cast<std::uint32_t>(command.data.size()));
        if (status != Status::ok) return report(status, err);
    }
    out << "The operation completed successfully.\n";
    return 0;
}

// Opens without creating, so a missing key reports not_found before any question.
int run_delete(const Command& command, std::ostream& out, std::ostream& err, std::istream& in) {
    Key key;
    Status status = Key::open(command.hive, command.key_path, key);
    if (status != Status::ok) return report(status, err);
    switch (command.selector) {
        case ValueSelector::key_only:
            if (!command.force &&
                !confirm("Delete the registry key " + display_key(command, key) + " (Yes/No)? ", out, in)) {
                return cancelled(out);
            }
            // Deletes by hive and path, not through the open key; the tests show subkeys go too
            // while the sibling FooBar stays.
            status = platform::registry::delete_key_tree(command.hive, command.key_path);
            break;
        case ValueSelector::named:
        case ValueSelector::default_value:
            // The value must exist before asking, so a missing name fails without a question.
            status = key.query_value(command.value_name, nullptr, nullptr, nullptr);
            if (status != Status::ok) return report(status, err);
            if (!command.force &&
                !confirm("Delete the registry value " + display_value_name(command.value_name) +
                             " (Yes/No)? ",
                         out, in)) {
                return cancelled(out);
            }
            status = key.delete_value(command.value_name);
            break;
        case ValueSelector::all_values: {
            if (!command.force &&
                !confirm("Delete all values under the registry key " + display_key(command, key) +
                             " (Yes/No)? ",
                         out, in)) {
                return cancelled(out);
            }
            // Listed only after the answer. The loop stops at the first error from listing or
            // deleting, and subkeys are never touched.
            std::vector<Key::ValueInfo> values;
            status = key.values(values);
            for (const auto& value : values) {
                if (status != Status::ok) break;
                status = key.delete_value(value.name);
                if (status == Status::not_found) status = Status::ok;  // gone meanwhile
            }
            break;
        }
    }
    if (status != Status::ok) return report(status, err);
    out << "The operation completed successfully.\n";
    return 0;
}

}  // namespace

// Starts from a default Command; parsing stops at the first problem, leaving command partly
// filled.
bool parse_command(const std::vector<std::string>& args, Command& command, std::string& error) {
    command = Command{};
    if (args.empty()) {
        error = "ERROR: Invalid syntax. Give QUERY, ADD or DELETE and a key name.";
        return false;
    }
    // Help counts only as the first argument, and whatever follows is ignored.
    if (args[0] == "/?" || args[0] == "-?") {
        command.help = true;
        return true;
    }
    const std::string_view operation = args[0];
    if (same(operation, "query")) {
        command.operation = Operation::query;
    } else if (same(operation, "add")) {
        command.operation = Operation::add;
    } else if (same(operation, "delete")) {
        command.operation = Operation::remove;
    } else {
        error = "ERROR: Invalid syntax. Unknown operation \"" + args[0] + "\".";
        return false;
    }
    // The key must be second and must not look like a switch, so "add /v N" reports a missing key
    // instead of a bad hive.
    if (args.size() < 2 || args[1].empty() || args[1][0] == '/' || args[1][0] == '-') {
        error = "ERROR: Invalid syntax. Missing key name.";
        return false;
    }
    if (!parse_key(args[1], command)) {
        error = "ERROR: Invalid key name \"" + args[1] + "\": it must start with HKCU or HKCR.";
        return false;
    }

    const bool is_add = command.operation == Operation::add;
    bool type_given = false;
    const std::string* data = nullptr;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& argument = args[i];
        // A switch needs at least one character after '/' or '-', so a bare "/" and any plain word
        // are unexpected.
        const bool is_switch = argument.size() >= 2 && (argument[0] == '/' || argument[0] == '-');
        if (!is_switch) {
            error = "ERROR: Invalid syntax. Unexpected argument \"" + argument + "\".";
            return false;
        }
        const std::string_view name = std::string_view(argument).substr(1);
        // Takes the next argument whatever it looks like and moves i past it, so "/v /f" names a
        // value "/f".
        const auto take_operand = [&](const std::string*& operand) {
            if (i + 1 >= args.size()) {
                error = "ERROR: Invalid syntax. " + argument + " needs a value.";
                return false;
            }
            operand = &args[++i];
            return true;
        };
        // Only one selector is allowed: any second /v, /ve or /va fails, even the same one
        // repeated.
        const auto select = [&](ValueSelector selector) {
            if (command.selector != ValueSelector::key_only) {
                error = "ERROR: Invalid syntax. Give only one of /v, /ve and /va.";
                return false;
            }
            command.selector = selector;
            return true;
        };
        const auto repeated = [&](bool given) {
            if (given) error = "ERROR: Invalid syntax. " + argument + " is given twice.";
            return given;
        };

        // /va is accepted only for delete, /f for add and delete, /t and /d only for add;
        // otherwise the switch falls to the unknown-switch error.
        if (same(name, "v")) {
            const std::string* value_name = nullptr;
            if (!select(ValueSelector::named) || !take_operand(value_name)) return false;
            command.value_name = utf8_to_utf16(*value_name);
        } else if (same(name, "ve")) {
            if (!select(ValueSelector::default_value)) return false;
        } else if (same(name, "va") && command.operation == Operation::remove) {
            if (!select(ValueSelector::all_values)) return false;
        } else if (same(name, "f") && command.operation != Operation::query) {
            if (repeated(command.force)) return false;
            command.force = true;
        } else if (same(name, "t") && is_add) {
            const std::string* type = nullptr;
            if (repeated(type_given) || !take_operand(type)) return false;
            if (!parse_type(*type, command.type)) {
                error = "ERROR: Invalid type \"" + *type +
                        "\": use REG_SZ, REG_DWORD, REG_BINARY or REG_NONE.";
                return false;
            }
            type_given = true;
        } else if (same(name, "d") && is_add) {
            // data points at the operand inside args and is read only below, within this call.
            if (repeated(data != nullptr) || !take_operand(data)) return false;
        } else {
            error = "ERROR: Invalid syntax. Unknown switch \"" + argument + "\".";
            return false;
        }
    }

    if (is_add) {
        // A type or data without a value name are for the default value.
        if (command.selector == ValueSelector::key_only && (type_given || data)) {
            command.selector = ValueSelector::default_value;
        }
        // Runs for every value add, even without /d: empty text gives just the zero unit for
        // REG_SZ, four zero bytes for REG_DWORD and no bytes for the binary types.
        if (command.selector != ValueSelector::key_only &&
            !encode_data(command.type, data ? std::string_view(*data) : std::string_view(),
                         command.data, error)) {
            return false;
        }
    }
    // A key delete needs a path below the hive: "HKCU" and "HKCU\\" both stop here, while value
    // deletes at the hive root pass.
    if (command.operation == Operation::remove && command.selector == ValueSelector::key_only) {
        if (command.key_path.empty()) {
            error = "ERROR: Invalid key name: a whole hive cannot be deleted.";
            return false;
        }
    }
    return true;
}

int run_command(const Command& command, std::ostream& out, std::ostream& err, std::istream& in) {
    if (command.help) {
        out << usage;
        return 0;
    }
    switch (command.operation) {
        case Operation::query:
            return run_query(command, out, err);
        case Operation::add:
            return run_add(command, out, err, in);
        case Operation::remove:
            return run_delete(command, out, err, in);
    }
    return 1;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::istream& in) {
    Command command;
    std::string error;
    if (!parse_command(args, command, error)) {
        err << error << "\n";
        return 1;
    }
    return run_command(command, out, err, in);
}

}  // namespace reg_tool
