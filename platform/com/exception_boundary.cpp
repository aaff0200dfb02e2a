/*
 * Maps the exception being handled to an HRESULT, and for anything but an allocation failure also
 * sets the thread's error object with a description of what went wrong.
 */
#include "platform/com/exception_boundary.h"

#include <exception>
#include <new>
#include <string>

#include "platform/com/error_info.h"
#include "platform/text/text.h"

namespace com {
namespace {

// Swallows any exception from report_error, so the noexcept callers never let one escape.
void describe(const std::u16string& description) noexcept {
    try {
        report_error(E_UNEXPECTED, {GUID_NULL, {}, description, {}, 0});
    } catch (...) {
        // No memory to describe it: the HRESULT alone tells the caller.
    }
}

}  // namespace

HRESULT hresult_of_current_exception() noexcept {
    try {
        // Rethrowing the current exception is how its type is found; with no active exception this
        // terminates.
        throw;
    } catch (const std::bad_alloc&) {
        // No description is set here, since building one would need more memory.
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        try {
            describe(u"Unexpected failure: " + platform::text::utf8_to_utf16(e.what()));
        } catch (...) {
            // Reached when converting what() or joining the strings throws; the fixed text is used
            // instead.
            describe(u"Unexpected failure");
        }
        return E_UNEXPECTED;
    } catch (...) {
        describe(u"Unexpected failure");
        return E_UNEXPECTED;
    }
}

}  // namespace com
