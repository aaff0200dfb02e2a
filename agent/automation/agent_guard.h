#pragma once
// The one exception guard of the agent's automation methods: no C++ exception leaves a
// method, and every failure becomes the method's HRESULT and error description.
//
//     HRESULT CAgent::AddToBackupList(BSTR value) {
//         return agent_guard([&] { ...; return S_OK; });
//     }
//
//   bf::invalid_command        E_INVALIDARG, its message as description (a value the
//                              engine cannot be sent)
//   bf::cdp_error              as the method's policy says (default: its text, E_FAIL;
//                              an unreachable engine in plain words)
//   bf::cdp_html_page_error    like bf::cdp_error, with its own text where the policy
//                              reports texts
//   std::bad_alloc             E_OUTOFMEMORY
//   anything else              E_UNEXPECTED, with a description
#include <utility>

#include "platform/com/types.h"

// How a method answers the engine-link failures bf::cdp_error and bf::cdp_html_page_error.
class engine_failure_policy {
  public:
    // The exception's text as error description, E_FAIL.
    static constexpr engine_failure_policy report() { return engine_failure_policy(nullptr, true); }
    // E_FAIL and no error description of the method's own.
    static constexpr engine_failure_policy silent() {
        return engine_failure_policy(nullptr, false);
    }
    // E_FAIL with `description` (a text that lives for the whole run), whatever the failure said.
    static constexpr engine_failure_policy fixed(const char* description) {
        return engine_failure_policy(description, true);
    }

    const char* fixed_description() const { return fixed_; }
    bool describes() const { return describes_; }

  private:
    constexpr engine_failure_policy(const char* fixed, bool describes)
        : fixed_(fixed), describes_(describes) {}
    const char* fixed_;
    bool describes_;
};

// The HRESULT for the exception being handled (call only inside a catch block); publishes
// the error description as above.
HRESULT failure_of_current_exception(const engine_failure_policy& policy) noexcept;

// Runs `body` (HRESULT()) and maps whatever it throws.
template <class Body>
HRESULT agent_guard(Body&& body,
                    const engine_failure_policy& policy = engine_failure_policy::report()) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure_of_current_exception(policy);
    }
}
