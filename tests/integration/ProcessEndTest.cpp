// The service's end as the process backends see it, with real children: macOS runs this too.
#include "core/ServiceProcess.h"
#include "platform/ProcessGroup.h"
#include "support/Wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <optional>

#include <signal.h>
#include <sys/wait.h>

namespace tarvolin {
namespace {

using test::waitFor;

const procgroup::Backend& backendNamed(const char* name) {
#ifdef __linux__
    if (std::string_view(name) == "linux")
        return procgroup::linuxBackend();
#endif
    (void)name;
    return procgroup::portableBackend();
}

/// Whether our child is stopped, asked without reaping it or taking the news from anyone else.
bool stopped(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid &&
           info.si_code == CLD_STOPPED;
}

class ProcessEnd : public testing::TestWithParam<const char*> {};

// A service that is stopped (kill -STOP, a terminal's SIGTTIN) has not ended: it still runs as far as
// the launcher is concerned, which neither tells of an end nor stops its group. When it then ends, it is
// told as it ended.
TEST_P(ProcessEnd, AStoppedServiceHasNotEndedAndItsEndIsToldAsItWas) {
    const struct {
        const char* name;
        const char* script;
        int then; ///< sent once the shell is stopped
        bool bySignal;
        int value;
    } cases[] = {
        {"going on to exit", "kill -STOP $$; exit 7", SIGCONT, false, 7},
        {"killed while stopped", "kill -STOP $$; exit 7", SIGKILL, true, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess handle(backendNamed(GetParam()));
        std::optional<ServiceProcess::Exit> told;
        QObject::connect(&handle, &ServiceProcess::exited, [&told](const ServiceProcess::Exit& exit) { told = exit; });
        ASSERT_TRUE(handle.launch(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QString::fromLatin1(c.script)},
                                  QStringLiteral("/")));
        const pid_t shell = handle.processId();
        ASSERT_TRUE(waitFor([&] { return stopped(shell); }));
        QCoreApplication::processEvents(); // whatever the stop made the system send has been seen
        EXPECT_TRUE(handle.isRunning());
        EXPECT_EQ(handle.state(), ServiceProcess::State::Running);
        EXPECT_FALSE(told.has_value());

        ::kill(shell, c.then);
        ASSERT_TRUE(waitFor([&] { return told.has_value(); }));
        EXPECT_EQ(told->bySignal, c.bySignal);
        EXPECT_EQ(told->value, c.value);
        EXPECT_FALSE(told->requested);
        ServiceProcess::finishPendingStops();
    }
}

#ifdef __linux__
INSTANTIATE_TEST_SUITE_P(Backends, ProcessEnd, testing::Values("linux", "portable"),
                         [](const auto& info) { return std::string(info.param); });
#else
INSTANTIATE_TEST_SUITE_P(Backends, ProcessEnd, testing::Values("portable"),
                         [](const auto& info) { return std::string(info.param); });
#endif

} // namespace
} // namespace tarvolin
