#pragma once
// The failures of the file members beyond the agent's guard: a pool listing that failed
// has published the engine's own text already, and a file whose time cannot be read is
// reported with its text.
#include <string>

#include "agent/automation/agent_guard.h"
#include "agent/automation/report_error.h"
#include "agent/engine/exceptions.h"
#include "agent/file_modification_time.h"

// Thrown by CAgent::get_files after it published the engine's text as error description.
class listing_failed : public bf::cdp_error {
  public:
    listing_failed() : bf::cdp_error("could not find status for this thread") {}
};

// Like agent_guard (engine failures reported with their text, E_FAIL), without replacing
// the description a failed listing left.
template <class Body>
HRESULT files_guard(Body&& body) noexcept {
    return agent_guard([&]() -> HRESULT {
        try {
            return body();
        } catch (const listing_failed&) {
            return E_FAIL;
        } catch (const file_time_error& e) {
            report_error(e.what());
            return E_FAIL;
        }
    });
}

// A failure the method itself describes.
inline HRESULT fail_with(const char* description, HRESULT code = E_FAIL) {
    report_error(description);
    return code;
}
