#pragma once
// The engine link's failures. Messages are narrow UTF-8 texts.
#include <exception>
#include <string>

namespace bf {

// The engine answered with an error element, or the exchange with it failed.
class cdp_error : public std::exception {
  public:
    explicit cdp_error(std::string text);
    const char* what() const noexcept override;

  private:
    std::string text_;
};

// The engine was not reached at all: its process does not run, or the exchange with it
// failed. what() is the channel's own text; plain() says the same for a user.
class engine_unreachable : public cdp_error {
  public:
    engine_unreachable(std::string text, std::string plain);
    const char* plain() const noexcept;

  private:
    std::string plain_;
};

// The text to show a user for an engine-link failure: plain() where it has one.
const char* user_text(const cdp_error& error) noexcept;

// The engine answered with its re-login page: the access token was not accepted.
class cdp_html_page_error : public std::exception {
  public:
    cdp_html_page_error();
    const char* what() const noexcept override;
};

// A command text cannot be built (no element name, or a value that would break the element).
class invalid_command : public std::exception {
  public:
    explicit invalid_command(std::string text = {});
    const char* what() const noexcept override;

  private:
    std::string text_;
};

}  // namespace bf
