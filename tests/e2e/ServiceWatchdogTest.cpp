// The real launcher binary and its service when the launcher does not end in order, or quits while the
// rest of a service group is still within its grace period. Each case runs on both process backends.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "platform/ProcessGroup.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::ProductFolder;
using test::waitFor;

const QByteArray properties = "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n";

/// Picks the process backend by the launcher's own switch; the launcher inherits it.
struct BackendChoice {
    explicit BackendChoice(const char* name) { qputenv("TARVOLIN_PROCESS_BACKEND", name); }
};

class Service : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
    }
    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    /// Starts the launcher with the service started on launch; the service's shell.
    pid_t startWith(const ProductFolder& folder) {
        Prefs prefs;
        prefs.setValue(folder.path(), keys::tarvolinBasePath);
        prefs.setInteger(1, keys::optionStartServiceOnLaunch);
        if (!launcher.start())
            return -1;
        waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s);
        return test::firstLine(record()).toInt();
    }

    BackendChoice choice{GetParam()};
    QTemporaryDir scratch;
    e2e::Desktop desktop;
    e2e::Launcher launcher{desktop};
};

// Killed with SIGKILL, the launcher stops nothing itself; the watchdog in the service's group does,
// within the grace period, whether the program in the foreground keeps the default SIGTERM action or
// ignores SIGTERM.
TEST_P(Service, NothingOfItOutlivesALauncherKilledWithSigkill) {
    for (const char* script : {"family.sh", "stubborn-foreground.sh"}) {
        SCOPED_TRACE(script);
        QFile::remove(record());
        ProductFolder folder({QString::fromLatin1(script), properties, false});
        const pid_t shell = startWith(folder);
        ASSERT_GT(shell, 0);
        // The watchdog itself, there before the shell ran anything, so before it wrote its record.
        EXPECT_GT(test::watchdogIn(shell, pid_t(launcher.pid())), 0);
        ::kill(pid_t(launcher.pid()), SIGKILL);
        ASSERT_TRUE(launcher.process().waitForFinished(10000));
        // The grace period is ten seconds here; the bound leaves room for a loaded machine.
        EXPECT_TRUE(waitFor([&] { return procgroup::liveMembers(shell).empty(); }, 40s))
            << procgroup::liveMembers(shell).size() << " left";
    }
}

// The script ended by itself and left a program that ignores SIGTERM: quitting does not leave it behind.
TEST_P(Service, QuitEndsWhatASelfEndedScriptLeft) {
    ProductFolder folder({QStringLiteral("leave-stubborn.sh"), properties, false});
    const pid_t shell = startWith(folder);
    ASSERT_GT(shell, 0);
    const pid_t left = test::firstLine(record() + QStringLiteral(".background")).toInt();
    ASSERT_GT(left, 0);
    ASSERT_TRUE(waitFor([&] { return launcher.menu().has_value(); }, 15s));
    ASSERT_TRUE(launcher.click(QStringLiteral("Quit")));
    ASSERT_TRUE(launcher.process().waitForFinished(40000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(test::alive(left));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, Service, testing::Values("linux", "portable"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tarvolin
