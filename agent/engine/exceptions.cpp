#include "agent/engine/exceptions.h"

#include <utility>

namespace bf {

cdp_error::cdp_error(std::string text) : text_(std::move(text)) {}

const char* cdp_error::what() const noexcept { return text_.c_str(); }

cdp_html_page_error::cdp_html_page_error() = default;

const char* cdp_html_page_error::what() const noexcept { return "Invalid tonen number found"; }

invalid_command::invalid_command(std::string text) : text_(std::move(text)) {}

const char* invalid_command::what() const noexcept { return text_.c_str(); }

}  // namespace bf
