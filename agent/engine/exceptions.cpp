/*
 * Keeps each failure's texts and hands them out as C strings that stay valid while the exception
 * object lives. user_text returns plain() when the error is an engine_unreachable and what() for
 * any other cdp_error.
 */
#include "agent/engine/exceptions.h"

#include <utility>

namespace bf {

cdp_error::cdp_error(std::string text) : text_(std::move(text)) {}

const char* cdp_error::what() const noexcept { return text_.c_str(); }

engine_unreachable::engine_unreachable(std::string text, std::string plain)
    : cdp_error(std::move(text)), plain_(std::move(plain)) {}

const char* engine_unreachable::plain() const noexcept { return plain_.c_str(); }

const char* user_text(const cdp_error& error) noexcept {
    if (const auto* unreachable = dynamic_cast<const engine_unreachable*>(&error)) {
        return unreachable->plain();
    }
    return error.what();
}

cdp_html_page_error::cdp_html_page_error() = default;

// Every instance gives the same fixed text, since the class holds no state.
const char* cdp_html_page_error::what() const noexcept { return "Invalid tonen number found"; }

invalid_command::invalid_command(std::string text) : text_(std::move(text)) {}

const char* invalid_command::what() const noexcept { return text_.c_str(); }

}  // namespace bf
