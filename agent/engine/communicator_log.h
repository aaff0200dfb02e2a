#pragma once
// The agent's diagnostic log: the logger "Communicator". A message is the concatenation
// of its pieces; every line carries its source location (file name as the log shows it,
// the function's signature text and the line). The signature also goes into the MDC
// under "signature", since the location's method name keeps only the short name.
#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <concepts>
#include <string>
#include <string_view>

#include "platform/text/text.h"

namespace bf::logging {

log4cxx::LoggerPtr communicator_logger();

inline void append_piece(std::string& out, std::string_view piece) { out += piece; }
inline void append_piece(std::string& out, const char* piece) { out += piece; }
inline void append_piece(std::string& out, std::u16string_view piece) {
    out += platform::text::utf16_to_utf8(piece);
}
inline void append_piece(std::string& out, const char16_t* piece) {
    out += platform::text::utf16_to_utf8(piece);
}
template <std::integral Number>
void append_piece(std::string& out, Number number) {
    out += std::to_string(number);
}

template <class... Pieces>
std::string concat(const Pieces&... pieces) {
    std::string out;
    (append_piece(out, pieces), ...);
    return out;
}

// `file` and `signature` must live for the whole run (log4cxx keeps the pointers).
void write(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* file,
           const char* signature, int line, const std::string& message);

}  // namespace bf::logging

// Level tests first, so that nothing is formatted for a disabled level.
#define COMMUNICATOR_LOG(logger, level_test, level, file, ...)                                     \
    do {                                                                                           \
        if ((logger)->level_test()) {                                                              \
            ::bf::logging::write((logger), ::log4cxx::Level::level(), (file), __PRETTY_FUNCTION__, \
                                 __LINE__, ::bf::logging::concat(__VA_ARGS__));                    \
        }                                                                                          \
    } while (0)

#define COMMUNICATOR_LOG_DEBUG(logger, file, ...) \
    COMMUNICATOR_LOG(logger, isDebugEnabled, getDebug, file, __VA_ARGS__)
#define COMMUNICATOR_LOG_INFO(logger, file, ...) \
    COMMUNICATOR_LOG(logger, isInfoEnabled, getInfo, file, __VA_ARGS__)
#define COMMUNICATOR_LOG_ERROR(logger, file, ...) \
    COMMUNICATOR_LOG(logger, isErrorEnabled, getError, file, __VA_ARGS__)
