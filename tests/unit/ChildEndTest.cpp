#include "platform/ProcessGroup.h"

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvolin {
namespace {

// What waitid() reports of a child, as the exit watch reads it. XNU reports a stop (and a continue)
// even to a wait for ends only: a stopped service must not read as one that ended.
TEST(ChildEnd, OnlyAnExitAKillOrACoreDumpIsAnEnd) {
    const struct {
        const char* name;
        int code;
        bool end;
    } cases[] = {
        {"an exit", CLD_EXITED, true},  {"a kill", CLD_KILLED, true},         {"a core dump", CLD_DUMPED, true},
        {"a stop", CLD_STOPPED, false}, {"a continue", CLD_CONTINUED, false}, {"a trap", CLD_TRAPPED, false},
        {"nothing yet", 0, false},
    };
    for (const auto& c : cases) {
        siginfo_t info{};
        info.si_signo = c.code ? SIGCHLD : 0;
        info.si_code = c.code;
        EXPECT_EQ(procgroup::isEnd(info), c.end) << c.name;
    }
}

} // namespace
} // namespace tarvolin
