#pragma once
// Where C++ meets a COM caller no exception may pass: entry points, class factories
// and Invoke run their work inside a boundary that turns an escaping exception into an
// HRESULT (std::bad_alloc: E_OUTOFMEMORY; anything else: E_UNEXPECTED with an error
// description naming what went wrong).
#include <utility>

#include "platform/com/types.h"

namespace com {

// The HRESULT for the exception being handled; call only inside a catch block.
HRESULT hresult_of_current_exception() noexcept;

// Runs `body` (returning HRESULT) and maps whatever it throws.
template <class Body>
HRESULT exception_boundary(Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return hresult_of_current_exception();
    }
}

}  // namespace com
