#pragma once
// A failed step of autocall: printed as "error 0xXXXXXXXX: DESCRIPTION".
#include <stdexcept>
#include <string>

#include "platform/com/types.h"

namespace autocall {

class failure : public std::runtime_error {
  public:
    failure(HRESULT hr, const std::string& description)
        : std::runtime_error(description), hr_(hr) {}
    HRESULT hr() const { return hr_; }

  private:
    HRESULT hr_;
};

}  // namespace autocall
