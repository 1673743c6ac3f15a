/*
 * Counts the ends within a sliding window and derives from their number the delay before the next
 * start, or none.
 */
#include "service/RestartPolicy.h"

#include <algorithm>

namespace tarvolin {

std::optional<std::chrono::milliseconds> RestartPolicy::ended(Clock::time_point now) {
    while (!ends_.empty() && now - ends_.front() >= timing_.window)
        ends_.pop_front();
    ends_.push_back(now);
    const int ends = static_cast<int>(ends_.size());
    if (ends >= timing_.endsAllowed)
        return std::nullopt;
    std::chrono::milliseconds delay = timing_.firstDelay;
    // With the defaults, a fourth end doubles 1 s three times, to 8 s; a fifth has already
    // returned nothing.
    for (int i = 1; i < ends && delay < timing_.longestDelay; ++i)
        delay *= 2;
    return std::min(delay, timing_.longestDelay);
}

} // namespace tarvolin
