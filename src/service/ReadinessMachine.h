#pragma once

#include <chrono>

namespace tarvolin::readiness {

using Clock = std::chrono::steady_clock;

struct Timing {
    /// The pause between attempts at first, so that a service that comes up soon is seen soon.
    std::chrono::milliseconds firstInterval{250};
    /// How long the first pause holds; from then on it doubles after each failed attempt.
    std::chrono::milliseconds steadyFor{5000};
    std::chrono::milliseconds longestInterval{2000};
    /// How long one attempt may take: a listener that accepts and never answers costs no more.
    std::chrono::milliseconds attemptLimit{2000};
    /// How long after the start the service may take to answer before it counts as running anyway.
    std::chrono::milliseconds bound{120'000};
};

/**
 * When to try the service's address, how long to wait between attempts, and when to stop. It holds
 * no socket and reads no clock: its driver feeds it the time, so that it is tested with a fake one.
 * There is never more than one attempt at a time, and once ready or given up it asks for nothing.
 */
class Machine {
public:
    enum class Phase { Idle, Attempting, Waiting, Ready, GaveUp };
    enum class Do { Attempt, WaitUntil, Ready, GiveUp };
    struct Next {
        Do what;
        /// For Attempt: when the attempt is over whatever happens; for WaitUntil: when to go on.
        Clock::time_point at;
    };

    explicit Machine(Timing timing = {}) : timing_(timing) {}

    /// The first attempt, at once.
    Next start(Clock::time_point now);
    /// The attempt under way has ended: the address answered, or not.
    Next attemptEnded(bool answered, Clock::time_point now);
    /// The time last asked for has come: an attempt that took too long counts as failed, a wait is over.
    Next timeReached(Clock::time_point now);

    Phase phase() const { return phase_; }
    int attempts() const { return attempts_; }
    bool finished() const { return phase_ == Phase::Ready || phase_ == Phase::GaveUp; }

private:
    Next attempt(Clock::time_point now);
    Next failed(Clock::time_point now);

    Timing timing_;
    Phase phase_ = Phase::Idle;
    Clock::time_point started_{};
    Clock::time_point deadline_{};
    Clock::time_point attemptEnds_{};
    Clock::time_point waitEnds_{};
    std::chrono::milliseconds interval_{0};
    int attempts_ = 0;
};

} // namespace tarvolin::readiness
