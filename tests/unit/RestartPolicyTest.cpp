/*
 * Checks how long a restart policy waits after each end and when it gives no further delay. The
 * tests make up their own time points and pass them to ended(), so minutes go by without any
 * sleeping. An empty result from ended() is the stop.
 */
#include "service/RestartPolicy.h"

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;

TEST(RestartPolicy, WaitsLongerAfterEachEndAndStopsAtTheFifthWithinTenMinutes) {
    RestartPolicy policy;
    RestartPolicy::Clock::time_point now{};
    std::vector<std::chrono::milliseconds> delays;
    for (int i = 0; i < 4; ++i) {
        const auto delay = policy.ended(now);
        ASSERT_TRUE(delay);
        delays.push_back(*delay);
        // Ends fall at 0, 1.1, 3.2 and 7.3 s, and the fifth at 15.4 s.
        now += *delay + 100ms;
    }
    EXPECT_EQ(delays, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
    EXPECT_FALSE(policy.ended(now));
}

TEST(RestartPolicy, EndsOlderThanTheWindowAreForgotten) {
    RestartPolicy policy;
    RestartPolicy::Clock::time_point now{};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(policy.ended(now));
        now += 3min; // at 0, 3, 6 and 9 minutes
    }
    // At 12 minutes the first end is past the window: this is the fourth within it, not the fifth.
    const auto delay = policy.ended(now);
    ASSERT_TRUE(delay);
    EXPECT_EQ(*delay, 8s);
}

TEST(RestartPolicy, TheDelayNeverPassesItsLongest) {
    RestartTiming timing;
    timing.endsAllowed = 20;
    RestartPolicy policy(timing);
    RestartPolicy::Clock::time_point now{};
    std::chrono::milliseconds last{};
    // Nineteen ends stay under the limit of 20, so value() has a delay each time; doubling from 1
    // s would reach 64 s at the seventh.
    for (int i = 0; i < 19; ++i)
        last = policy.ended(now += 1s).value();
    EXPECT_EQ(last, 60s);
}

TEST(RestartPolicy, AResetForgetsEveryEnd) {
    RestartPolicy policy;
    RestartPolicy::Clock::time_point now{};
    for (int i = 0; i < 4; ++i)
        policy.ended(now += 1s);
    policy.reset();
    // Without the reset this would be the fifth end, which gets no delay.
    EXPECT_EQ(policy.ended(now += 1s), std::optional(std::chrono::milliseconds(1s)));
}

} // namespace
} // namespace tarvolin
