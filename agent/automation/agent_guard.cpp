/*
 * Turns the exception being handled into an HRESULT and publishes the matching error description
 * through report_error. A failure while publishing is swallowed, which keeps the mapping noexcept.
 */
#include "agent/automation/agent_guard.h"

#include <exception>
#include <new>
#include <string>

#include "agent/automation/report_error.h"
#include "agent/engine/exceptions.h"

namespace {

// Publishing may itself run out of memory; the HRESULT still tells the caller.
void publish(const char* description) noexcept {
    try {
        report_error(description);
    } catch (...) {
    }
}

// A fixed description replaces the exception's text, and the silent policy publishes nothing; the
// result is E_FAIL in every case.
HRESULT engine_failure(const engine_failure_policy& policy, const char* text) noexcept {
    if (policy.describes()) {
        publish(policy.fixed_description() != nullptr ? policy.fixed_description() : text);
    }
    return E_FAIL;
}

}  // namespace

// The rethrow dispatches on the type of the exception in flight, so this is valid only inside a
// catch block, as agent_guard calls it. A page error is described by its what() text, other engine
// errors by bf::user_text.
HRESULT failure_of_current_exception(const engine_failure_policy& policy) noexcept {
    try {
        throw;
    } catch (const bf::invalid_command& e) {
        const char* text = e.what();
        // A null or empty message falls back to a fixed text, so an invalid command always leaves
        // a description.
        publish(text != nullptr && *text != '\0' ? text
                                                 : "The value cannot be sent to the backup engine");
        return E_INVALIDARG;
    } catch (const bf::cdp_html_page_error& e) {
        return engine_failure(policy, e.what());
    } catch (const bf::cdp_error& e) {
        return engine_failure(policy, bf::user_text(e));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        // Building the text can itself throw; the inner try keeps that from escaping a noexcept
        // function.
        try {
            publish((std::string("Unexpected failure in the backup agent: ") + e.what()).c_str());
        } catch (...) {
        }
        return E_UNEXPECTED;
    } catch (...) {
        publish("Unexpected failure in the backup agent");
        return E_UNEXPECTED;
    }
}
