#pragma once
// A command given as its finished text, posted verbatim. It checks its reply and keeps it.
#include <string>

#include "agent/engine/engine_link_seams.h"

namespace enginecmd {

class raw_command {
  public:
    explicit raw_command(std::u16string text) : text_(std::move(text)) {}

    // Throws bf::invalid_command for an empty text.
    std::u16string build_text() const;
    void clear_attribute_text() {}
    // Throws cdp_error / cdp_html_page_error like every command's reply check.
    void accept_reply(const std::u16string& reply);
    const std::u16string& reply_text() const { return reply_; }

  private:
    std::u16string text_;
    std::u16string reply_;
};

// Through the strict executor: the re-login page is retried after a token refresh,
// every other failure is thrown.
raw_command& execute_command_strict(raw_command& cmd, const bf::engine_link_seams& seams = {});

}  // namespace enginecmd
