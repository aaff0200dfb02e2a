#pragma once
// Long texts in the log: a dashboard that is open asks for ~28 KB of replication log
// every few seconds, and whole replies would grow the log by megabytes a minute.
#include <cstddef>
#include <string>
#include <string_view>

namespace bf::logging {

// Replies longer than this are logged shortened, and at DEBUG level only.
inline constexpr std::size_t logged_reply_limit = 4096;

// `text` when it is at most `limit` characters long; else its first `limit` characters
// followed by " ... (N more characters)".
std::u16string excerpt(std::u16string_view text, std::size_t limit = logged_reply_limit);

}  // namespace bf::logging
