/*
 * Keeps up to an hour of space samples: add skips a repeat of the same figures within a minute,
 * overwrites the last sample when the new one is not later, and drops old ones; chart picks evenly
 * spaced samples, e.g. 10 kept at 4 points give indices 0, 3, 6 and 9.
 */
#include "plugins/Backup/space_history.h"

namespace backup {

void SpaceHistory::add(const SpaceSample& sample) {
    if (!samples_.empty() && samples_.back().local_used == sample.local_used &&
        samples_.back().remote_used == sample.remote_used &&
        sample.time - samples_.back().time < kSteadySeconds)
        return;
    // A sample no later than the last one overwrites it instead of being appended.
    if (!samples_.empty() && samples_.back().time >= sample.time) {
        samples_.back() = sample;
    } else {
        samples_.push_back(sample);
    }
    while (!samples_.empty() && samples_.front().time <= sample.time - kWindowSeconds) samples_.pop_front();
}

std::vector<SpaceSample> SpaceHistory::chart(std::size_t points) const {
    std::vector<SpaceSample> out;
    if (samples_.empty() || points == 0) return out;
    const std::size_t n = samples_.size();
    if (n <= points) return {samples_.begin(), samples_.end()};
    out.reserve(points);
    // Index i of `points` maps onto the kept samples so that the last is the newest.
    for (std::size_t i = 0; i < points; ++i) out.push_back(samples_[(n - 1) * i / (points - 1)]);
    return out;
}

}  // namespace backup
