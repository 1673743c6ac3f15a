/*
 * Decides when an address is tried, how long to pause between tries and when to stop. The driver
 * calls start, does what the returned Next asks, and reports back through attemptEnded or
 * timeReached. attempt and failed set the phase and its time limit, which never lies beyond the
 * deadline fixed at the start. Ready and GaveUp are final.
 */
#include "service/ReadinessMachine.h"

#include <algorithm>

namespace tarvolin::readiness {

Machine::Next Machine::start(Clock::time_point now) {
    if (phase_ != Phase::Idle)
        return {finished() ? (phase_ == Phase::Ready ? Do::Ready : Do::GiveUp) : Do::WaitUntil, now};
    started_ = now;
    deadline_ = now + timing_.bound;
    interval_ = timing_.firstInterval;
    return attempt(now);
}

Machine::Next Machine::attempt(Clock::time_point now) {
    phase_ = Phase::Attempting;
    ++attempts_;
    // With the default timing, an attempt begun 119 s after the start ends at 120 s, not 121 s.
    attemptEnds_ = std::min(now + timing_.attemptLimit, deadline_);
    return {Do::Attempt, attemptEnds_};
}

Machine::Next Machine::failed(Clock::time_point now) {
    if (now >= deadline_) {
        phase_ = Phase::GaveUp;
        return {Do::GiveUp, now};
    }
    phase_ = Phase::Waiting;
    waitEnds_ = std::min(now + interval_, deadline_);
    // The pause just set still uses the old interval. With the defaults, the first failure at 5 s
    // or later waits 250 ms once more, and the next ones 500, 1000 and then 2000 ms.
    if (now - started_ >= timing_.steadyFor)
        interval_ = std::min(interval_ * 2, timing_.longestInterval);
    return {Do::WaitUntil, waitEnds_};
}

Machine::Next Machine::attemptEnded(bool answered, Clock::time_point now) {
    if (phase_ != Phase::Attempting)
        return timeReached(now);
    // An answer is taken before the deadline is looked at, so one that comes late still counts.
    if (answered) {
        phase_ = Phase::Ready;
        return {Do::Ready, now};
    }
    return failed(now);
}

Machine::Next Machine::timeReached(Clock::time_point now) {
    switch (phase_) {
    case Phase::Attempting:
        if (now < attemptEnds_)
            return {Do::Attempt, attemptEnds_};
        return failed(now);
    case Phase::Waiting:
        if (now < waitEnds_)
            return {Do::WaitUntil, waitEnds_};
        if (now >= deadline_) {
            phase_ = Phase::GaveUp;
            return {Do::GiveUp, now};
        }
        return attempt(now);
    case Phase::Ready:
        return {Do::Ready, now};
    case Phase::GaveUp:
        return {Do::GiveUp, now};
    case Phase::Idle:
        break;
    }
    return start(now);
}

} // namespace tarvolin::readiness
