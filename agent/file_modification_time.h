#pragma once
// The last-write time of a file on disk, as the status methods compare it with stored
// copies: seconds since 1970 after a round trip through local calendar time.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/com/types.h"

// "Invalid File", "Could not get modification time of file", or a time that cannot be
// converted (code E_INVALIDARG, or E_FAIL for a calendar field out of range).
class file_time_error : public std::runtime_error {
  public:
    file_time_error(const std::string& text, HRESULT code) : std::runtime_error(text), code_(code) {}
    HRESULT code() const { return code_; }

  private:
    HRESULT code_;
};

// 0 for a local year before 1900. Throws file_time_error.
std::int64_t file_modification_time(std::u16string_view path);
