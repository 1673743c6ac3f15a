#pragma once

#include <chrono>
#include <deque>
#include <optional>

namespace tarvolin {

struct RestartTiming {
    std::chrono::milliseconds firstDelay{1000};
    std::chrono::milliseconds longestDelay{60'000};
    int endsAllowed = 5;
    std::chrono::milliseconds window{10 * 60'000};
};

/**
 * When a service that ended by itself is started again: after 1 s, then 2, 4, 8 … at most 60 s, and
 * not at all once it has ended five times within ten minutes. Pure, fed the time by its owner.
 */
class RestartPolicy {
public:
    using Clock = std::chrono::steady_clock;
    using Timing = RestartTiming;

    explicit RestartPolicy(Timing timing = {}) : timing_(timing) {}

    /// The service ended by itself at `now`: how long to wait before starting it again, or nothing
    /// when it has ended too often.
    std::optional<std::chrono::milliseconds> ended(Clock::time_point now);
    /// Forgets the ends seen: the user started or stopped the service.
    void reset() { ends_.clear(); }
    int recentEnds() const { return static_cast<int>(ends_.size()); }

private:
    Timing timing_;
    std::deque<Clock::time_point> ends_;
};

} // namespace tarvolin
