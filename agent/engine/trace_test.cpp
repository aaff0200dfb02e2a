/*
 * Checks that trace writes nothing while no threshold is set and, once one is, delivers formatted
 * messages at or below it to the sink and drops the rest.
 */
#include "agent/engine/trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace bf {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

TEST(trace, WritesNothingWithoutAThresholdAndUpToItWithOne) {
    std::vector<std::pair<int, std::u16string>> written;
    set_trace_sink(
        [&](int level, const std::u16string& message) { written.emplace_back(level, message); });

    trace(5, u"SetTokenNumberfromCDP:: Token number set in registry : %s", u"abc");
    EXPECT_TRUE(written.empty());

    set_trace_threshold(10);
    trace(5, u"token %s", u"abc");
    trace(10, u"error = %u", 7u);
    trace(20, u"progress");
    // Both globals are reset, so later tests in the same process see the silent default trace
    // again.
    set_trace_threshold(0);
    set_trace_sink(nullptr);

    EXPECT_THAT(written, ElementsAre(Pair(5, u"token abc"), Pair(10, u"error = 7")));
}

}  // namespace
}  // namespace bf
