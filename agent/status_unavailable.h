#pragma once
// The one text with which the agent's internal operations report that the engine could
// not be read or did not do what was asked; the engine's own text is dropped.
#include "agent/engine/exceptions.h"

inline constexpr char status_unavailable_text[] = "could not find status for this thread";

[[noreturn]] inline void throw_status_unavailable() {
    throw bf::cdp_error(status_unavailable_text);
}

// Runs `step`; a bf::cdp_error from it becomes the agent's own text. An engine that was
// not reached at all stays that failure, so that the caller is told so in plain words.
template <class Step>
decltype(auto) or_status_unavailable(Step&& step) {
    try {
        return step();
    } catch (const bf::engine_unreachable&) {
        throw;
    } catch (const bf::cdp_error&) {
        throw_status_unavailable();
    }
}
