#pragma once
// The entry, success, failure and exit lines that a few agent methods write around their
// work, each with the method's signature and the line of the call.
#include <string>

#include "agent/engine/communicator_log.h"

struct logged_call_texts {
    bool info;  // entry and success lines at INFO rather than DEBUG
    const char* starting;
    const char* successful;
    const char* failed;  // followed by a line with the failure's text
    const char* end;
};

// Runs `work` (HRESULT(std::string& failure_text)) between the lines of `texts`.
template <class Work>
HRESULT logged_call(const log4cxx::LoggerPtr& logger, const char* signature, int line,
                    const logged_call_texts& texts, Work&& work) {
    const auto log = [&](const log4cxx::LevelPtr& level, const std::string& message) {
        if (logger->isEnabledFor(level)) {
            bf::logging::write(logger, level, "Agent", signature, line, message);
        }
    };
    const auto outcome = texts.info ? log4cxx::Level::getInfo() : log4cxx::Level::getDebug();
    log(outcome, texts.starting);
    std::string failure;
    const HRESULT hr = work(failure);
    if (SUCCEEDED(hr)) {
        log(outcome, texts.successful);
    } else {
        log(log4cxx::Level::getError(), texts.failed);
        log(log4cxx::Level::getError(), failure);
    }
    log(log4cxx::Level::getDebug(), texts.end);
    return hr;
}

#define AGENT_LOGGED_CALL(logger, texts, work) \
    logged_call((logger), __PRETTY_FUNCTION__, __LINE__, (texts), (work))
