#pragma once
// How a check or read of an engine reply ended, for tests that compare two ways of
// reading the same text.
#include <string>

#include "agent/engine/exceptions.h"

namespace bf::testing {

enum reply_verdict { passed = 0, error_element = 1, relogin_page = 2 };

// Runs `run` and says how it ended; `message` receives the error element's text.
template <class Run>
reply_verdict verdict_of(Run&& run, std::string& message) {
    try {
        run();
        return passed;
    } catch (const cdp_error& e) {
        message = e.what();
        return error_element;
    } catch (const cdp_html_page_error&) {
        return relogin_page;
    }
}

}  // namespace bf::testing
