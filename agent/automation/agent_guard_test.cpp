// What the agent's exception guard makes of each failure, under each policy.
#include "agent/automation/agent_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "agent/engine/exceptions.h"
#include "platform/com/error_info.h"
#include "platform/text/text.h"

namespace {

// A null description means the case expects that no error object is published at all.
struct Case {
    const char* name;
    std::function<void()> thrower;
    engine_failure_policy policy;
    HRESULT expected;
    const char* description;  // null: no error object is published
};

// Each row pairs a thrower and a policy with the HRESULT and published text expected. Engine
// errors and page errors run under all three policies, and the remaining exception kinds run under
// one policy each.
TEST(AgentGuard, MapsEveryFailureToItsResultAndDescription) {
    const auto cdp = [] { throw bf::cdp_error("5101:busy"); };
    const auto page = [] { throw bf::cdp_html_page_error(); };
    const auto report = engine_failure_policy::report();
    const auto silent = engine_failure_policy::silent();
    const auto fixed = engine_failure_policy::fixed("fixed text");
    const std::string page_text = bf::cdp_html_page_error().what();
    const Case cases[] = {
        {"engine error reported", cdp, report, E_FAIL, "5101:busy"},
        {"engine error silent", cdp, silent, E_FAIL, nullptr},
        {"engine error fixed", cdp, fixed, E_FAIL, "fixed text"},
        {"re-login page reported", page, report, E_FAIL, page_text.c_str()},
        {"re-login page silent", page, silent, E_FAIL, nullptr},
        {"re-login page fixed", page, fixed, E_FAIL, "fixed text"},
        {"invalid command", [] { throw bf::invalid_command("value holds a quote"); }, silent,
         E_INVALIDARG, "value holds a quote"},
        {"out of memory", [] { throw std::bad_alloc(); }, report, E_OUTOFMEMORY, nullptr},
        {"other exception", [] { throw std::runtime_error("boom"); }, report, E_UNEXPECTED,
         "Unexpected failure in the backup agent: boom"},
        {"not an exception", [] { throw 42; }, report, E_UNEXPECTED,
         "Unexpected failure in the backup agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears any error object left from an earlier case, so take_error sees only what this
        // case published.
        SetErrorInfo(0, nullptr);
        const HRESULT hr = agent_guard(
            [&]() -> HRESULT {
                c.thrower();
                return S_OK;
            },
            c.policy);
        EXPECT_EQ(hr, c.expected);
        com::error_details details;
        const bool published = com::take_error(details);
        if (c.description == nullptr) {
            EXPECT_FALSE(published);
        } else {
            ASSERT_TRUE(published);
            EXPECT_EQ(platform::text::utf16_to_utf8(details.description), c.description);
        }
    }
}

// Any HRESULT the body returns, failures included, passes through unchanged when nothing is
// thrown.
TEST(AgentGuard, PassesTheBodysResultThrough) {
    EXPECT_EQ(agent_guard([] { return S_OK; }), S_OK);
    EXPECT_EQ(agent_guard([] { return E_POINTER; }), E_POINTER);
}

// An invalid command without a message still publishes a non-empty description through the
// fallback text.
TEST(AgentGuard, InvalidCommandWithoutMessageStillDescribesTheFailure) {
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(agent_guard([]() -> HRESULT { throw bf::invalid_command(); }), E_INVALIDARG);
    com::error_details details;
    ASSERT_TRUE(com::take_error(details));
    EXPECT_FALSE(details.description.empty());
}

}  // namespace
