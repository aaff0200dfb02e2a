#pragma once
// The attempts of one command execution, for any command-like type (build_text,
// clear_attribute_text, accept_reply). A busy engine (result 5101) and the re-login
// page are retried up to three times; a re-login page first refreshes the token.
#include <cstdlib>
#include <string>

#include "agent/engine/HTTPHandler.h"
#include "agent/engine/access_token.h"
#include "agent/engine/engine_link_seams.h"
#include "agent/engine/exceptions.h"

namespace bf {

inline constexpr int engine_busy_result = 5101;
inline constexpr int max_retries = 3;

// The engine result code an error text starts with ("5101:busy" gives 5101).
inline long result_code_of(const char* error_text) { return std::strtol(error_text, nullptr, 10); }

// strict: every cdp_error reaches the caller; otherwise 5101 is retried and other
// engine or channel errors end the execution quietly.
// Leaves the command's unset texts empty when the execution ends, by any way out.
template <class Command>
class normalise_at_end {
  public:
    explicit normalise_at_end(Command& command) : command_(command) {}
    normalise_at_end(const normalise_at_end&) = delete;
    normalise_at_end& operator=(const normalise_at_end&) = delete;
    ~normalise_at_end() {
        if constexpr (requires { command_.normalise_fields(); }) command_.normalise_fields();
    }

  private:
    Command& command_;
};

template <class Command>
void run_attempts(Command& command, bool strict, const engine_link_seams& seams) {
    const normalise_at_end<Command> normalise(command);
    CHTTPHandler handler(seams.transport, seams.clock);
    // Built once: every attempt posts the same text. A rebuild after the write pass
    // would send emptied fields as key="" attributes.
    const std::u16string text = command.build_text();
    for (int retries = 0;; ++retries) {
        try {
            command.accept_reply(handler.PostCommand(text));
            return;
        } catch (const cdp_html_page_error&) {
            if (retries == max_retries) throw;
            SetTokenNumberfromCDP(seams);
        } catch (const cdp_error& error) {
            if (strict) throw;
            if (result_code_of(error.what()) != engine_busy_result) return;
            if (retries == max_retries) throw;
        }
        command.clear_attribute_text();
    }
}

}  // namespace bf
