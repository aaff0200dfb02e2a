#pragma once
// Secrets out of the channel's log lines: command texts, request paths and replies are
// logged with the values of password attributes and the access token replaced by "***".
// Everything else, the shape of the line included, stays as it is.
#include <string>
#include <string_view>

namespace bf::logging {

inline constexpr std::u16string_view masked_value = u"***";

// Every attribute whose key ends in "password" (any case: password, EncryptedPassword)
// and every FILEPATH= token segment of a request path.
std::u16string masked_secrets(std::u16string_view text);

}  // namespace bf::logging
