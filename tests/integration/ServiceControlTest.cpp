#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/ProcessGroup.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::alive;
using test::firstLine;
using test::ProductFolder;
using test::waitFor;

class ServiceControl : public testing::Test {
protected:
    void SetUp() override {
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        qputenv("TARVOLIN_TEST_MARK", "inherited-from-the-launcher");
    }
    void TearDown() override { delegate.stopService(&delegate); }

    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    void useFolder(const ProductFolder& folder) { delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath); }
    /// Starts the service and waits until its script has written its record.
    pid_t startAndWait() {
        delegate.startService(&delegate);
        EXPECT_TRUE(delegate.tarvolinService->isRunning());
        EXPECT_TRUE(waitFor([&] { return QFile::exists(record()); }));
        return delegate.tarvolinService->processId();
    }
    bool menuShowsRunning(bool runner) const {
        return delegate.menuItemService.title() == QStringLiteral("Stop Service") &&
               delegate.menuItemService.action() == &AppDelegate::stopService &&
               delegate.menuItemTarvolin.isEnabled() && delegate.menuItemRunner.isEnabled() == runner &&
               delegate.menuItemScheduler.isEnabled();
    }
    bool menuShowsStopped() const {
        return delegate.menuItemService.title() == QStringLiteral("Start Service") &&
               delegate.menuItemService.action() == &AppDelegate::startService &&
               !delegate.menuItemTarvolin.isEnabled() && !delegate.menuItemRunner.isEnabled() &&
               !delegate.menuItemScheduler.isEnabled();
    }

    QTemporaryDir scratch;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(ServiceControl, ChildIsBashWithTheScriptPathAndDebugWhenChosen) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug on" : "debug off");
        QFile::remove(record());
        ProductFolder folder;
        useFolder(folder);
        option::setSelected(delegate.optionStartServiceInDebugMode, debug);
        const pid_t pid = startAndWait();
        const QString script = folder.path() + QStringLiteral("/runTarvolin.command");
        QStringList expected{QStringLiteral("/bin/bash"), script};
        if (debug)
            expected << QStringLiteral("debug");
        EXPECT_EQ(test::commandLine(pid), expected);
        QFile file(record());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(text.contains(QStringLiteral("cwd=") + folder.path() + u'\n')) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("mark=inherited-from-the-launcher\n")));
        EXPECT_TRUE(menuShowsRunning(false));
        // Changing the option while the service runs changes nothing until the next start.
        option::setSelected(delegate.optionStartServiceInDebugMode, !debug);
        EXPECT_EQ(test::commandLine(pid), expected);
        delegate.stopService(&delegate);
        EXPECT_TRUE(menuShowsStopped());
    }
}

TEST_F(ServiceControl, ASecondStartLeavesTheRunningServiceAloneAndLooksAtTheRunnerAgain) {
    ProductFolder first;
    useFolder(first);
    const pid_t pid = startAndWait();
    ServiceProcess* handle = delegate.tarvolinService.get();
    EXPECT_FALSE(delegate.menuItemRunner.isEnabled());

    ProductFolder withRunner({QStringLiteral("record.sh"), QByteArray(), true});
    useFolder(withRunner);
    delegate.startService(&delegate);
    EXPECT_EQ(delegate.tarvolinService.get(), handle);
    EXPECT_EQ(delegate.tarvolinService->processId(), pid);
    EXPECT_TRUE(alive(pid));
    EXPECT_TRUE(menuShowsRunning(true));
}

TEST_F(ServiceControl, NoFolderOrNoScriptStartsNothing) {
    delegate.startService(&delegate);
    EXPECT_FALSE(delegate.tarvolinService->isRunning());
    EXPECT_TRUE(menuShowsStopped());

    ProductFolder noScript({QString(), QByteArray("x=y\n"), false});
    useFolder(noScript);
    delegate.startService(&delegate);
    EXPECT_FALSE(delegate.tarvolinService->isRunning());
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_TRUE(menuShowsStopped());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(ServiceControl, StopEndsEveryProcessOfTheGroupAndTellsNobody) {
    ProductFolder folder({QStringLiteral("family.sh"), QByteArray(), false});
    useFolder(folder);
    const pid_t shell = startAndWait();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record() + QStringLiteral(".foreground")); }));
    const pid_t background = firstLine(record() + QStringLiteral(".background")).toInt();
    const pid_t foreground = firstLine(record() + QStringLiteral(".foreground")).toInt();
    ASSERT_TRUE(alive(background) && alive(foreground));

    delegate.stopService(&delegate);
    EXPECT_FALSE(alive(shell));
    EXPECT_FALSE(alive(background));
    EXPECT_FALSE(alive(foreground));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
    EXPECT_TRUE(menuShowsStopped());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.notices.empty()); // a stop the user asked for is no surprise
}

TEST_F(ServiceControl, WhatIgnoresTheTerminateRequestIsKilledAfterTheGracePeriod) {
    for (const char* script : {"ignore-term.sh", "stubborn-child.sh"}) {
        SCOPED_TRACE(script);
        QFile::remove(record());
        QFile::remove(record() + QStringLiteral(".background"));
        ProductFolder folder({QString::fromLatin1(script), QByteArray(), false});
        useFolder(folder);
        delegate.serviceStopGrace = 700ms;
        const pid_t shell = startAndWait();
        if (QLatin1String(script) == QLatin1String("stubborn-child.sh")) // its child ignores TERM from here on
            ASSERT_TRUE(waitFor([&] { return QFile::exists(record() + QStringLiteral(".background")); }));
        QElapsedTimer timer;
        timer.start();
        delegate.stopService(&delegate);
        EXPECT_GE(timer.elapsed(), 650);
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_FALSE(alive(shell));
        EXPECT_TRUE(procgroup::liveMembers(shell).empty());
        EXPECT_TRUE(menuShowsStopped());
    }
}

TEST_F(ServiceControl, AServiceThatEndsByItselfTurnsTheMenuBackAndIsToldOnce) {
    ProductFolder folder({QStringLiteral("exit-now.sh"), QByteArray(), false});
    useFolder(folder);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return menuShowsStopped(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("The Tarvolin service stopped"));
    EXPECT_EQ(dialogs.notices[0].description, QStringLiteral("It exited with status 3."));
    delegate.stopService(&delegate); // finds nothing running, sends nothing
    EXPECT_EQ(dialogs.notices.size(), 1u);
}

TEST_F(ServiceControl, AServiceKilledByASignalIsToldWithTheSignal) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t pid = startAndWait();
    std::vector<pid_t> members;
    ASSERT_TRUE(waitFor([&] { return (members = procgroup::liveMembers(pid)).size() == 2; })); // shell and sleep
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
    EXPECT_TRUE(dialogs.notices[0].description->startsWith(QStringLiteral("It was ended by signal 9")));
    EXPECT_TRUE(menuShowsStopped());
    // What the shell had started does not run on unseen.
    for (pid_t member : members)
        EXPECT_TRUE(waitFor([&] { return !alive(member); }, 5s)) << member;
}

TEST_F(ServiceControl, AHandleDroppedAfterItsShellEndedStillEndsWhatTheShellStarted) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t shell = startAndWait();
    std::vector<pid_t> members;
    ASSERT_TRUE(waitFor([&] { return (members = procgroup::liveMembers(shell)).size() == 2; }));
    ::kill(shell, SIGKILL);
    // Without an event loop turn, the handle sees the exit but the launcher has not been told of it.
    for (int i = 0; i < 1000 && delegate.tarvolinService->isRunning(); ++i)
        QThread::msleep(5);
    ASSERT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Running);
    ASSERT_FALSE(delegate.tarvolinService->isRunning());
    delegate.startService(&delegate); // drops the old handle for a new one
    for (pid_t member : members)
        if (member != shell)
            EXPECT_TRUE(waitFor([&] { return !alive(member); }, 5s)) << member;
}

TEST_F(ServiceControl, AfterAStopTheNextStartUsesANewHandle) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t first = startAndWait();
    delegate.stopService(&delegate);
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Ended);
    const ServiceProcess* stopped = delegate.tarvolinService.get();
    QFile::remove(record());
    const pid_t second = startAndWait();
    EXPECT_NE(delegate.tarvolinService.get(), stopped);
    EXPECT_NE(second, first);
}

TEST_F(ServiceControl, TheRunnerEntryFollowsThePageAtTheMomentOfTheStart) {
    ProductFolder folder({QStringLiteral("record.sh"), QByteArray(), true});
    useFolder(folder);
    startAndWait();
    EXPECT_TRUE(menuShowsRunning(true));
    delegate.stopService(&delegate);
    folder.remove(QStringLiteral("/web/runner/runner.html"));
    QFile::remove(record());
    startAndWait();
    EXPECT_TRUE(menuShowsRunning(false));
}

TEST_F(ServiceControl, MenuUpdateTouchesNoHiddenFlagAndConsoleActionsDoNothing) {
    delegate.menuItemRunner.setHidden(true);
    delegate.menuItemServiceUpdate();
    EXPECT_TRUE(delegate.menuItemRunner.isHidden());
    delegate.showConsole(&delegate);
    delegate.hideConsole(&delegate);
    EXPECT_TRUE(menuShowsStopped());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST(ServiceProcessHandle, ALaunchThatFailsLeavesAHandleThatDoesNotRun) {
    struct Case {
        const char* name;
        QString program;
        QString directory;
    };
    for (const Case& c : {Case{"no such program", QStringLiteral("/nonexistent/bash"), QStringLiteral("/")},
                          Case{"no such folder", QStringLiteral("/bin/bash"), QStringLiteral("/nonexistent/folder")}}) {
        SCOPED_TRACE(c.name);
        ServiceProcess handle;
        QString error;
        EXPECT_FALSE(handle.launch(c.program, {QStringLiteral("-c"), QStringLiteral("exit 0")}, c.directory, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(handle.isRunning());
        EXPECT_FALSE(handle.launch(QStringLiteral("/bin/bash"), {}, QStringLiteral("/"))); // at most once
    }
}

TEST(ServiceProcessHandle, ALauncherThatDiesWithoutQuittingStillSignalsTheShell) {
    QTemporaryDir scratch;
    const QString record = scratch.filePath(QStringLiteral("record"));
    qputenv("TARVOLIN_TEST_RECORD", record.toLocal8Bit());
    QProcess host;
    host.start(QStringLiteral(SERVICE_HOST), {test::fixture(QStringLiteral("services/term-quickly.sh"))});
    ASSERT_TRUE(host.waitForReadyRead(20000));
    const pid_t shell = host.readLine().trimmed().toInt();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }));
    ASSERT_TRUE(alive(shell));
    ::kill(static_cast<pid_t>(host.processId()), SIGKILL);
    host.waitForFinished();
    EXPECT_TRUE(waitFor([&] { return !alive(shell); }, 5s));
}

} // namespace
} // namespace tarvolin
