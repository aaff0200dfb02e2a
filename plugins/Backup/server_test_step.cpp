/*
 * Reads which step of a server test failed from the engine's answer text. A step named at the
 * start (after an optional all-digit result code) decides first; otherwise the lower-cased text is
 * searched for key words, one step's list after another. step_name gives each step the word the
 * page uses.
 */
#include "plugins/Backup/server_test_step.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace backup {

ServerTestStep failed_step(std::string_view engine_text) {
    // The engine names the step first: "5110:credentials: the server refused ...".
    std::string_view message = engine_text;
    // Drops a leading code only when the text before the first colon is non-empty and all digits.
    // "5110:credentials: refused" becomes "credentials: refused", while "reach: no route" keeps
    // its text because "reach" is not digits.
    if (const std::size_t colon = message.find(':');
        colon != std::string_view::npos && colon > 0 &&
        message.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos)
        message.remove_prefix(colon + 1);
    static const struct {
        std::string_view named;
        ServerTestStep step;
    } named_steps[] = {{"reach: ", ServerTestStep::reachable},
                       {"credentials: ", ServerTestStep::credentials},
                       {"pool: ", ServerTestStep::writable},
                       {"write: ", ServerTestStep::writable},
                       {"pass phrase: ", ServerTestStep::pass_phrase}};
    // A name counts only at the very start and with its ": ", so "pool: full" gives writable, but
    // a later "pool: " does not.
    for (const auto& n : named_steps)
        if (message.substr(0, n.named.size()) == n.named) return n.step;
    // Otherwise the words of the engine's text tell.
    std::string text(engine_text);
    // The word search runs on the whole engine text, code included, lower-cased so that it can
    // match the all-lowercase words below.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // In this order: a wrong pass phrase or password may also read as "cannot be written".
    static const struct {
        ServerTestStep step;
        // Rows with fewer than 12 words leave the rest as empty views. The check at the search
        // skips them, since find("") would match any text at position 0.
        std::string_view words[12];
    } steps[] = {
        {ServerTestStep::pass_phrase, {"pass phrase", "passphrase", "encrypt", "decrypt"}},
        {ServerTestStep::credentials,
         {"credential", "authenticat", "password", "login", "log in", "access denied",
          "accessdenied", "invalidaccesskeyid", "signaturedoesnotmatch", "unauthori", "forbidden",
          "user name"}},
        {ServerTestStep::writable,
         {"writ", "read-only", "read only", "no space", "permission denied", "quota"}},
        {ServerTestStep::reachable,
         {"reach", "connect", "resolve", "no such host", "timed out", "timeout", "refused",
          "not a folder", "missing", "not found", "does not exist", "network"}},
    };
    // The first row with a match wins. For example, "cannot write: wrong passphrase" gives
    // pass_phrase, because that row comes before writable.
    for (const auto& s : steps)
        for (std::string_view word : s.words)
            if (!word.empty() && text.find(word) != std::string::npos) return s.step;
    return ServerTestStep::unknown;
}

const char* step_name(ServerTestStep step) {
    switch (step) {
        case ServerTestStep::reachable:
            return "reachable";
        case ServerTestStep::credentials:
            return "credentials";
        case ServerTestStep::writable:
            return "writable";
        case ServerTestStep::pass_phrase:
            return "passphrase";
        case ServerTestStep::unknown:
            return "unknown";
    }
    // Reached only for a value outside the enumerators, which the switch does not cover.
    return "unknown";
}

}  // namespace backup
