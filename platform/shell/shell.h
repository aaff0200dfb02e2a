#pragma once
// Command lines and the installation's data folders.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::shell {

// Splits a command line with the rules of the Windows shell's argument splitter:
// white space separates, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote that toggles quoting, 2n+1 give n backslashes and a
// literal quote, "" inside quotes gives a literal quote; backslashes elsewhere are
// literal. The first argument (the program) ends at the first white space outside
// quotes and takes backslashes literally.
// In detail: white space is space and tab; blanks before the first argument and
// after the last are skipped, so an empty or blank text gives no arguments. A quote
// outside quotes opens them; inside quotes, "" is a literal quote and quoting goes
// on, while a single quote closes them. Quoted and unquoted pieces join into one
// argument (a"b c"d is "ab cd"). A quote left open ends at the end of the text. In
// the program name a quote can only be written as "" inside quotes.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

// Builds a command line text that split_command_line turns back into `args`.
// Arguments without blanks or quotes stand as they are; others are quoted, with
// backslashes doubled only where they precede a quote.
std::u16string build_command_line(const std::vector<std::u16string>& args);

// This process's own command line as one text (built from its argument vector).
std::u16string own_command_line();

// $QUORVEX_HOME when set and not empty, else $HOME/.local/share/quorvex (the home
// folder from the user database when $HOME is unset or empty). Not created.
std::filesystem::path quorvex_home();
// The common application data folder: $QUORVEX_HOME/ProgramData. Not created.
std::filesystem::path common_app_data();

}  // namespace platform::shell
