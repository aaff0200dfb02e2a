#pragma once
// The space figures of the last hour, one sample a second at most, for the
// dashboard's chart.
#include <cstdint>
#include <deque>
#include <vector>

namespace backup {

struct SpaceSample {
    std::int64_t time = 0;  // seconds since 1970
    std::int64_t local_used = 0;
    std::int64_t remote_used = 0;
};

class SpaceHistory {
public:
    static constexpr std::int64_t kWindowSeconds = 3600;

    // Samples older than an hour before `sample.time` are dropped; a sample in the
    // same second as the last replaces it. A sample with the figures of the last one
    // is kept only once a minute: an idle engine then leaves the chart, and with it
    // the dashboard's data, unchanged, so the page is not rebuilt every second.
    static constexpr std::int64_t kSteadySeconds = 60;
    void add(const SpaceSample& sample);
    // At most `points` samples spread evenly over the hour kept, the newest always last.
    std::vector<SpaceSample> chart(std::size_t points) const;
    std::size_t size() const { return samples_.size(); }

private:
    std::deque<SpaceSample> samples_;
};

}  // namespace backup
