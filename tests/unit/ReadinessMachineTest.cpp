#include "service/ReadinessMachine.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvolin::readiness {
namespace {

using namespace std::chrono_literals;
using Do = Machine::Do;

// A fake clock: the machine is only ever told the time.
struct FakeRun {
    Clock::time_point now{};
    Machine machine;
    std::vector<std::chrono::milliseconds> attemptsAt; // since the start
    Clock::time_point started{};

    explicit FakeRun(Timing timing = {}) : machine(timing) {}

    // Every attempt fails at once (nothing listens) until `until`; returns what the machine did last.
    Machine::Next refuseUntil(std::chrono::milliseconds until) {
        started = now;
        Machine::Next next = machine.start(now);
        while (true) {
            if (next.what == Do::Attempt) {
                attemptsAt.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - started));
                next = machine.attemptEnded(false, now);
            } else if (next.what == Do::WaitUntil) {
                if (next.at - started > until)
                    return next;
                now = next.at;
                next = machine.timeReached(now);
            } else {
                return next;
            }
        }
    }
};

TEST(ReadinessMachine, Every250msAtFirstThenBacksOffToAtMost2sAndGivesUpAtTheBound) {
    FakeRun run;
    const Machine::Next last = run.refuseUntil(200s);
    EXPECT_EQ(last.what, Do::GiveUp);
    EXPECT_EQ(run.machine.phase(), Machine::Phase::GaveUp);
    // 250 ms apart for the first 5 s (attempts at 0 … 5250 ms), then 500, 1000, 2000, 2000 … ms.
    ASSERT_GE(run.attemptsAt.size(), 26u);
    for (std::size_t i = 0; i <= 20; ++i)
        EXPECT_EQ(run.attemptsAt[i], std::chrono::milliseconds(250 * i)) << i;
    const std::vector<std::chrono::milliseconds> after(run.attemptsAt.begin() + 21, run.attemptsAt.begin() + 26);
    EXPECT_EQ(after, (std::vector<std::chrono::milliseconds>{5250ms, 5750ms, 6750ms, 8750ms, 10750ms}));
    for (std::size_t i = 1; i < run.attemptsAt.size(); ++i)
        EXPECT_LE(run.attemptsAt[i] - run.attemptsAt[i - 1], 2000ms);
    EXPECT_LE(run.attemptsAt.back(), 120s);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(run.now - run.started), 120s);
    // Then 2 s apart until the bound: 120 s in all.
    EXPECT_EQ(run.attemptsAt.size(), 26u + (120'000u - 10'750u) / 2000u);
}

TEST(ReadinessMachine, AnAnswerMakesItReadyAndThenItAsksForNothing) {
    FakeRun run;
    run.refuseUntil(600ms); // three refusals: 0, 250, 500 ms
    ASSERT_EQ(run.machine.phase(), Machine::Phase::Waiting);
    run.now = run.started + 750ms; // the pause after the third
    Machine::Next next = run.machine.timeReached(run.now);
    ASSERT_EQ(next.what, Do::Attempt);
    EXPECT_EQ(run.machine.attempts(), 4);
    next = run.machine.attemptEnded(true, run.now + 3ms);
    EXPECT_EQ(next.what, Do::Ready);
    EXPECT_TRUE(run.machine.finished());
    // Late timers and late answers change nothing and start no attempt.
    EXPECT_EQ(run.machine.timeReached(run.now + 10s).what, Do::Ready);
    EXPECT_EQ(run.machine.attemptEnded(false, run.now + 11s).what, Do::Ready);
    EXPECT_EQ(run.machine.attempts(), 4);
}

TEST(ReadinessMachine, AnAttemptThatHangsIsOverAtItsLimitAndTheNextWaitsItsTurn) {
    Timing timing;
    timing.attemptLimit = 1500ms;
    Machine machine(timing);
    const Clock::time_point start{};
    Machine::Next next = machine.start(start);
    ASSERT_EQ(next.what, Do::Attempt);
    EXPECT_EQ(next.at - start, 1500ms);
    // The timer fires early (it may): the attempt still runs, nothing new begins.
    next = machine.timeReached(start + 1000ms);
    EXPECT_EQ(next.what, Do::Attempt);
    EXPECT_EQ(machine.attempts(), 1);
    // At its limit the attempt has failed; the next one comes only after the pause.
    next = machine.timeReached(start + 1500ms);
    ASSERT_EQ(next.what, Do::WaitUntil);
    EXPECT_EQ(next.at - start, 1750ms); // 250 ms after the attempt's end
    EXPECT_EQ(machine.attempts(), 1);
    next = machine.timeReached(next.at);
    EXPECT_EQ(next.what, Do::Attempt);
    EXPECT_EQ(machine.attempts(), 2);
}

TEST(ReadinessMachine, NoAttemptOutlivesTheBound) {
    Timing timing;
    timing.bound = 1000ms;
    timing.attemptLimit = 2000ms;
    Machine machine(timing);
    const Clock::time_point start{};
    Machine::Next next = machine.start(start);
    EXPECT_EQ(next.at - start, 1000ms); // cut to the bound
    next = machine.timeReached(start + 1000ms);
    EXPECT_EQ(next.what, Do::GiveUp);
    EXPECT_EQ(machine.attempts(), 1);
}

} // namespace
} // namespace tarvolin::readiness
