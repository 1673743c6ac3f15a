#include "app/QuitSignals.h"
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/ProcessGroup.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::alive;
using test::firstLine;
using test::ProductFolder;
using test::waitFor;

// Every test here runs on each process backend: the Linux one and the portable one that macOS runs.
const auto backends = testing::Values("linux", "portable");
std::string backendName(const testing::TestParamInfo<const char*>& info) {
    return info.param;
}

/// Picks the process backend by the launcher's own switch, before any handle is made.
struct BackendChoice {
    explicit BackendChoice(const char* name) { qputenv("TARVOLIN_PROCESS_BACKEND", name); }
};

const procgroup::Backend& backendNamed(const char* name) {
    return std::string_view(name) == "portable" ? procgroup::portableBackend() : procgroup::linuxBackend();
}

/// The group's processes that are the service's own, the watchdog left out.
std::vector<pid_t> serviceMembers(pid_t group, pid_t watchdog) {
    std::vector<pid_t> members = procgroup::liveMembers(group);
    std::erase(members, watchdog);
    return members;
}

/// Whether the process is stopped (by SIGSTOP, SIGTTIN, ...).
bool stopped(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] == 'T';
}

class ServiceControl : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        qputenv("TARVOLIN_TEST_MARK", "inherited-from-the-launcher");
    }
    void TearDown() override {
        delegate.applicationWillTerminate(); // as the launcher's quit does
        ServiceProcess::finishPendingStops();
    }

    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    void useFolder(const ProductFolder& folder) { delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath); }
    /// Stops the service as the menu does, then lets the event loop run until the stop has ended.
    void stopAndWait() {
        delegate.stopService(&delegate);
        EXPECT_TRUE(waitFor([&] { return delegate.serviceState() == ServiceState::Stopped; }, 20s));
    }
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

    BackendChoice choice{GetParam()};
    QTemporaryDir scratch;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_P(ServiceControl, ChildIsBashWithTheScriptPathAndDebugWhenChosen) {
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
        stopAndWait();
        EXPECT_TRUE(menuShowsStopped());
    }
}

TEST_P(ServiceControl, ASecondStartLeavesTheRunningServiceAloneAndLooksAtTheRunnerAgain) {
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

TEST_P(ServiceControl, NoFolderOrNoScriptStartsNothing) {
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

TEST_P(ServiceControl, StopEndsEveryProcessOfTheGroupAndTellsNobody) {
    ProductFolder folder({QStringLiteral("family.sh"), QByteArray(), false});
    useFolder(folder);
    const pid_t shell = startAndWait();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record() + QStringLiteral(".foreground")); }));
    const pid_t background = firstLine(record() + QStringLiteral(".background")).toInt();
    const pid_t foreground = firstLine(record() + QStringLiteral(".foreground")).toInt();
    ASSERT_TRUE(alive(background) && alive(foreground));

    stopAndWait();
    EXPECT_FALSE(alive(shell));
    EXPECT_FALSE(alive(background));
    EXPECT_FALSE(alive(foreground));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
    EXPECT_TRUE(menuShowsStopped());
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.notices.empty()); // a stop the user asked for is no surprise
}

TEST_P(ServiceControl, WhatIgnoresTheTerminateRequestIsKilledAfterTheGracePeriod) {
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
        stopAndWait();
        EXPECT_GE(timer.elapsed(), 650);
        EXPECT_LT(timer.elapsed(), 5000);
        EXPECT_FALSE(alive(shell));
        EXPECT_TRUE(procgroup::liveMembers(shell).empty());
        EXPECT_TRUE(menuShowsStopped());
    }
}

TEST_P(ServiceControl, AServiceThatEndsByItselfTurnsTheMenuBackAndIsToldOnce) {
    ProductFolder folder({QStringLiteral("exit-now.sh"), QByteArray(), false});
    useFolder(folder);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return menuShowsStopped(); }));
    QCoreApplication::processEvents();
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("The Tarvolin service stopped"));
    EXPECT_EQ(dialogs.notices[0].description, QStringLiteral("It exited with status 3."));
    delegate.stopService(&delegate); // finds nothing running, sends nothing
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopped);
    EXPECT_EQ(dialogs.notices.size(), 1u);
}

TEST_P(ServiceControl, AServiceKilledByASignalIsToldWithTheSignal) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t pid = startAndWait();
    const pid_t watchdog = delegate.tarvolinService->watchdogId();
    ASSERT_GT(watchdog, 0);
    std::vector<pid_t> members;
    ASSERT_TRUE(waitFor([&] { return (members = serviceMembers(pid, watchdog)).size() == 2; })); // shell and sleep
    members.push_back(watchdog);
    ::kill(pid, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
    EXPECT_TRUE(dialogs.notices[0].description->startsWith(QStringLiteral("It was ended by signal 9")));
    EXPECT_TRUE(menuShowsStopped());
    // What the shell had started does not run on unseen.
    for (pid_t member : members)
        EXPECT_TRUE(waitFor([&] { return !alive(member); }, 5s)) << member;
}

TEST_P(ServiceControl, AHandleDroppedAfterItsShellEndedStillEndsWhatTheShellStarted) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t shell = startAndWait();
    const pid_t watchdog = delegate.tarvolinService->watchdogId();
    std::vector<pid_t> members;
    ASSERT_TRUE(waitFor([&] { return (members = serviceMembers(shell, watchdog)).size() == 2; }));
    members.push_back(watchdog);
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

TEST_P(ServiceControl, AfterAStopTheNextStartUsesANewHandle) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t first = startAndWait();
    stopAndWait();
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Ended);
    const ServiceProcess* stopped = delegate.tarvolinService.get();
    QFile::remove(record());
    const pid_t second = startAndWait();
    EXPECT_NE(delegate.tarvolinService.get(), stopped);
    EXPECT_NE(second, first);
}

TEST_P(ServiceControl, TheRunnerEntryFollowsThePageAtTheMomentOfTheStart) {
    ProductFolder folder({QStringLiteral("record.sh"), QByteArray(), true});
    useFolder(folder);
    startAndWait();
    EXPECT_TRUE(menuShowsRunning(true));
    stopAndWait();
    folder.remove(QStringLiteral("/web/runner/runner.html"));
    QFile::remove(record());
    startAndWait();
    EXPECT_TRUE(menuShowsRunning(false));
}

TEST_P(ServiceControl, MenuUpdateTouchesNoHiddenFlagAndTheConsoleLeavesTheServiceAlone) {
    delegate.menuItemRunner.setHidden(true);
    delegate.menuItemServiceUpdate();
    EXPECT_TRUE(delegate.menuItemRunner.isHidden());
    delegate.showConsole(&delegate);
    delegate.hideConsole(&delegate);
    EXPECT_TRUE(menuShowsStopped());
    EXPECT_FALSE(delegate.menuItemConsole.isHidden());
    EXPECT_TRUE(delegate.menuItemConsole.isEnabled());
    EXPECT_TRUE(dialogs.alerts.empty());
}

// A stopped group (SIGSTOP here; SIGTTIN in a terminal) is sent SIGCONT right after SIGTERM, so its
// TERM trap runs instead of the whole grace period passing and the group being killed.
TEST_P(ServiceControl, AStoppedServiceIsContinuedSoItsTermTrapRuns) {
    ProductFolder folder({QStringLiteral("trap-term.sh"), QByteArray(), false});
    useFolder(folder);
    const pid_t shell = startAndWait();
    ::kill(-shell, SIGSTOP);
    ASSERT_TRUE(waitFor([&] { return stopped(shell); }));
    stopAndWait();
    EXPECT_EQ(test::firstLine(record() + QStringLiteral(".trapped")), QStringLiteral("trapped"));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
    EXPECT_TRUE(menuShowsStopped());
}

// The service runs in a background process group: a terminal as its standard input would stop it
// (SIGTTIN) at its first read, so it reads /dev/null instead. Anything else is inherited.
TEST_P(ServiceControl, StandardInputIsInheritedUnlessItIsATerminal) {
    struct Case {
        const char* name;
        bool terminal;
        const char* source; ///< how the service's standard input begins
        const char* line;   ///< what it reads there first; for /dev/null, only that the read returns
    };
    for (const Case& c : {Case{"a terminal", true, "/dev/null", nullptr},
                          Case{"a pipe", false, "pipe:", "from the launcher's input"}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(record());
        int source = -1;
        int master = -1;
        int pipeEnds[2] = {-1, -1};
        if (c.terminal) { // nobody types on it: a service reading it would wait for ever
            master = ::posix_openpt(O_RDWR | O_NOCTTY);
            ASSERT_GE(master, 0);
            ASSERT_EQ(::grantpt(master), 0);
            ASSERT_EQ(::unlockpt(master), 0);
            source = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        } else {
            ASSERT_EQ(::pipe(pipeEnds), 0);
            const char line[] = "from the launcher's input\n";
            ASSERT_EQ(::write(pipeEnds[1], line, sizeof line - 1), ssize_t(sizeof line - 1));
            ::close(pipeEnds[1]);
            source = pipeEnds[0];
        }
        ASSERT_GE(source, 0);
        const int savedInput = ::dup(STDIN_FILENO);
        ::dup2(source, STDIN_FILENO);
        ::close(source);
        ProductFolder folder({QStringLiteral("read-input.sh"), QByteArray(), false});
        useFolder(folder);
        delegate.startService(&delegate);
        ::dup2(savedInput, STDIN_FILENO);
        ::close(savedInput);
        ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }));
        QFile file(record());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        ASSERT_GE(lines.size(), 3) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(lines[0], QStringLiteral("input=other"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("source=") + QLatin1String(c.source))) << qPrintable(lines[1]);
        if (c.line)
            EXPECT_EQ(lines[2], QStringLiteral("line=") + QLatin1String(c.line));
        stopAndWait();
        if (master >= 0)
            ::close(master);
    }
}

// A script that ends by itself and leaves a program that ignores SIGTERM: the menu and the notice follow
// at once, and the program is killed when the grace period has passed, in the event loop (nothing
// waits for it) or, if the launcher quits first, by the quit.
TEST_P(ServiceControl, WhatASelfEndedScriptLeftIsKilledAfterTheGracePeriodWithoutBlocking) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "launcher quits meanwhile" : "event loop runs on");
        for (const QString& name : {record(), record() + QStringLiteral(".background")})
            QFile::remove(name);
        ProductFolder folder({QStringLiteral("leave-stubborn.sh"), QByteArray(), false});
        useFolder(folder);
        delegate.serviceStopGrace = 3s;
        delegate.startService(&delegate);
        const pid_t shell = delegate.tarvolinService->processId();
        ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
        const pid_t left = test::firstLine(record() + QStringLiteral(".background")).toInt();
        // Told at once, while what the script left still has its grace period: nothing waited for it.
        EXPECT_EQ(dialogs.notices.back().description, QStringLiteral("It exited with status 4."));
        EXPECT_TRUE(menuShowsStopped());
        EXPECT_TRUE(alive(left));
        EXPECT_EQ(ServiceProcess::pendingStops(), 1);
        if (quit) {
            ServiceProcess::finishPendingStops(); // what the launcher's quit runs
            EXPECT_FALSE(alive(left));
        } else {
            EXPECT_TRUE(waitFor([&] { return !alive(left); }, 20s));
            EXPECT_TRUE(waitFor([&] { return ServiceProcess::pendingStops() == 0; }));
        }
        EXPECT_TRUE(procgroup::liveMembers(shell).empty());
        EXPECT_EQ(ServiceProcess::pendingStops(), 0);
        dialogs.notices.clear();
    }
}

// A hand-edited settings file may hold a folder that is not absolute. The checks refuse it, as the
// start does, wherever the launcher happens to run from (here, from the folder's parent, where the
// relative name would find the files).
TEST_P(ServiceControl, AFolderThatIsNotAbsoluteIsRefusedByTheChecksAndTheStart) {
    ProductFolder folder({QStringLiteral("record.sh"), QByteArray("x=y\n"), true});
    const QString workingFolder = QDir::currentPath();
    QFileInfo info(folder.path());
    ASSERT_TRUE(QDir::setCurrent(info.path()));
    const QString relative = info.fileName();
    delegate.prefs.setValue(relative, keys::tarvolinBasePath);

    EXPECT_FALSE(delegate.isTarvolinInstallPath(relative));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Please select your Halvex Tarvolin program folder."));
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("The runTarvolin.command script could not be found in ") + relative + u'.');
    EXPECT_FALSE(delegate.isRunnerAvailable());
    delegate.startService(&delegate);
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_TRUE(menuShowsStopped());
    // The same folder by its absolute path passes.
    EXPECT_TRUE(delegate.isTarvolinInstallPath(folder.path()));
    ASSERT_TRUE(QDir::setCurrent(workingFolder));
}

// The watchdog holds nothing of the launcher's but its pipe's read end, and only the launcher holds
// the write end, so that the watchdog's read ends exactly when the launcher does.
TEST_P(ServiceControl, OnlyTheLauncherHoldsTheWriteEndOfTheWatchdogsPipe) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t shell = startAndWait();
    const pid_t watchdog = delegate.tarvolinService->watchdogId();
    ASSERT_GT(watchdog, 0);
    const auto descriptors = [](pid_t pid) {
        std::map<QString, QString> targets;
        const QString folder = pid ? QStringLiteral("/proc/%1/fd").arg(pid) : QStringLiteral("/proc/self/fd");
        for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System))
            targets[fd] = QFile::symLinkTarget(folder + u'/' + fd).section(u'/', -1);
        return targets;
    };
    std::map<QString, QString> held;
    ASSERT_TRUE(waitFor([&] { return (held = descriptors(watchdog)).size() == 4; }));
    const std::map<QString, QString> expected{{QStringLiteral("0"), QStringLiteral("null")},
                                              {QStringLiteral("1"), QStringLiteral("null")},
                                              {QStringLiteral("2"), QStringLiteral("null")},
                                              {QStringLiteral("3"), held[QStringLiteral("3")]}};
    EXPECT_EQ(held, expected);
    const QString pipe = held[QStringLiteral("3")];
    ASSERT_TRUE(pipe.startsWith(QStringLiteral("pipe:"))) << qPrintable(pipe);
    std::vector<pid_t> service = serviceMembers(shell, watchdog);
    ASSERT_FALSE(service.empty());
    for (pid_t member : service)
        for (const auto& [fd, target] : descriptors(member))
            EXPECT_NE(target, pipe) << member << " holds it as " << qPrintable(fd);
    int launcherEnds = 0;
    for (const auto& [fd, target] : descriptors(0))
        launcherEnds += target == pipe;
    EXPECT_EQ(launcherEnds, 1);
}

// Every fork blocks signals until the child has put the launcher's handlers aside: a stop's SIGTERM to
// the group that reaches a child just forked (the watchdog of a service that ended at once) never runs
// the launcher's quit handler there, which would write to the launcher's own quit socket.
TEST_P(ServiceControl, StartsOfAServiceThatEndsAtOnceNeverReachTheLaunchersQuitHandler) {
    QuitSignals quitSignals;
    int quitRequests = 0;
    QObject::connect(&quitSignals, &QuitSignals::quitRequested, [&] { ++quitRequests; });
    ProductFolder folder({QStringLiteral("exit-now.sh"), QByteArray(), false});
    useFolder(folder);
    delegate.serviceStopGrace = 300ms; // what each shell leaves is looked after that long at most
    for (int start = 0; start < 200 && quitRequests == 0; ++start) {
        delegate.startService(&delegate);
        ASSERT_TRUE(waitFor([&] { return delegate.tarvolinService->state() == ServiceProcess::State::Ended; }))
            << start;
    }
    ASSERT_TRUE(waitFor([&] { return ServiceProcess::pendingStops() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(quitRequests, 0);
    EXPECT_EQ(dialogs.notices.size(), 200u);
}

// The stop runs beside the event loop: the caller gets control back at once, the service is
// "stopping" until its whole group has ended, and meanwhile nothing can be started or opened.
TEST_P(ServiceControl, AStopReturnsAtOnceAndTheServiceIsStoppingUntilItsGroupHasEnded) {
    ProductFolder folder({QStringLiteral("stubborn-child.sh"), QByteArray(), true});
    useFolder(folder);
    delegate.serviceStopGrace = 1500ms;
    const pid_t shell = startAndWait();
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record() + QStringLiteral(".background")); }));
    const pid_t stubborn = firstLine(record() + QStringLiteral(".background")).toInt();
    const ServiceProcess* handle = delegate.tarvolinService.get();
    int stopsFinished = 0;
    QObject::connect(handle, &ServiceProcess::stopFinished, [&] { ++stopsFinished; });

    QElapsedTimer timer;
    timer.start();
    delegate.stopService(&delegate);
    EXPECT_LT(timer.elapsed(), 1000);
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopping);
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Stop Service"));
    EXPECT_FALSE(delegate.menuItemService.isEnabled());
    EXPECT_FALSE(delegate.menuItemTarvolin.isEnabled());
    EXPECT_FALSE(delegate.menuItemRunner.isEnabled());
    EXPECT_FALSE(delegate.menuItemScheduler.isEnabled());
    // The shell ends on SIGTERM; its child, which ignores it, keeps the service stopping.
    ASSERT_TRUE(waitFor([&] { return !alive(shell); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopping);
    EXPECT_TRUE(alive(stubborn));
    delegate.startService(&delegate); // refused: the old service still runs
    EXPECT_EQ(delegate.tarvolinService.get(), handle);
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopping);

    ASSERT_TRUE(waitFor([&] { return delegate.serviceState() == ServiceState::Stopped; }));
    EXPECT_GE(timer.elapsed(), 1400);
    EXPECT_FALSE(alive(stubborn));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
    EXPECT_TRUE(menuShowsStopped());
    EXPECT_TRUE(delegate.menuItemService.isEnabled());
    EXPECT_EQ(stopsFinished, 1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialogs.notices.empty());
}

// The watchdog is the launcher's child: when it dies while the service runs, a new one takes its
// place in the group at once.
TEST_P(ServiceControl, AWatchdogThatDiesIsReplacedInTheGroup) {
    ProductFolder folder;
    useFolder(folder);
    const pid_t shell = startAndWait();
    const pid_t first = delegate.tarvolinService->watchdogId();
    ASSERT_GT(first, 0);
    EXPECT_EQ(::getpgid(first), shell);
    ::kill(first, SIGKILL);
    ASSERT_TRUE(waitFor([&] {
        const pid_t now = delegate.tarvolinService->watchdogId();
        return now > 0 && now != first;
    }));
    const pid_t second = delegate.tarvolinService->watchdogId();
    EXPECT_EQ(::getpgid(second), shell);
    EXPECT_EQ(test::watchdogIn(shell, ::getpid()), second);
    EXPECT_FALSE(alive(first));
    EXPECT_TRUE(delegate.tarvolinService->isRunning());
    stopAndWait();
    // Killed once the group has gone; SIGKILL takes effect when the kernel next schedules it.
    EXPECT_TRUE(waitFor([&] { return !alive(second); }));
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceControl, backends, backendName);

class ServiceProcessHandle : public testing::TestWithParam<const char*> {
protected:
    BackendChoice choice{GetParam()};
};

TEST_P(ServiceProcessHandle, ALaunchThatFailsLeavesAHandleThatDoesNotRun) {
    struct Case {
        const char* name;
        QString program;
        QString directory;
    };
    for (const Case& c : {Case{"no such program", QStringLiteral("/nonexistent/bash"), QStringLiteral("/")},
                          Case{"no such folder", QStringLiteral("/bin/bash"), QStringLiteral("/nonexistent/folder")}}) {
        SCOPED_TRACE(c.name);
        ServiceProcess handle(backendNamed(GetParam()));
        QString error;
        EXPECT_FALSE(handle.launch(c.program, {QStringLiteral("-c"), QStringLiteral("exit 0")}, c.directory, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(handle.isRunning());
        EXPECT_FALSE(handle.launch(QStringLiteral("/bin/bash"), {}, QStringLiteral("/"))); // at most once
    }
}

/// A service started by the service host, a stand-in for a launcher that can be killed.
struct HostedService {
    explicit HostedService(const QString& script, int graceMilliseconds) {
        host.start(QStringLiteral(SERVICE_HOST), {script, QString::number(graceMilliseconds)});
        if (host.waitForStarted() && waitFor([&] { return host.canReadLine(); }, 20s))
            shell = host.readLine().trimmed().toInt();
    }
    ~HostedService() {
        host.kill();
        host.waitForFinished();
    }
    pid_t hostId() const { return static_cast<pid_t>(host.processId()); }
    /// The next line the host writes, or an empty text.
    QString nextLine() {
        if (!waitFor([&] { return host.canReadLine(); }, 20s))
            return {};
        return QString::fromUtf8(host.readLine()).trimmed();
    }
    void killWithSigkill() {
        ::kill(hostId(), SIGKILL);
        host.waitForFinished();
    }

    QProcess host;
    pid_t shell = -1;
};

// The watchdog: a launcher killed with SIGKILL stops nothing itself, yet nothing of its service
// outlives the grace period: neither a shell that ends on SIGTERM, nor a program in the foreground
// that keeps the default SIGTERM action, nor one that ignores SIGTERM. The watchdog is there before
// the service's shell has run anything.
TEST_P(ServiceProcessHandle, NothingOfTheServiceOutlivesALauncherKilledWithSigkill) {
    for (const char* script : {"term-quickly.sh", "family.sh", "stubborn-foreground.sh"}) {
        SCOPED_TRACE(script);
        QTemporaryDir scratch;
        const QString record = scratch.filePath(QStringLiteral("record"));
        qputenv("TARVOLIN_TEST_RECORD", record.toLocal8Bit());
        ProductFolder folder({QString::fromLatin1(script), QByteArray(), false});
        HostedService service(folder.file(QStringLiteral("/runTarvolin.command")), 700);
        ASSERT_GT(service.shell, 0);
        EXPECT_GT(test::watchdogIn(service.shell, service.hostId()), 0); // at once, not eventually
        ASSERT_TRUE(waitFor([&] { return !test::firstLine(record).isEmpty(); }));
        if (QLatin1String(script) == QLatin1String("family.sh"))
            ASSERT_TRUE(waitFor([&] { return QFile::exists(record + QStringLiteral(".foreground")); }));
        service.killWithSigkill();
        EXPECT_TRUE(waitFor([&] { return procgroup::liveMembers(service.shell).empty(); }, 15s))
            << procgroup::liveMembers(service.shell).size() << " left";
    }
}

// Nor when the launcher dies at a moment when the watchdog is all that is left to finish the work:
// during a stop's grace period, after the shell ended by itself leaving a program that ignores
// SIGTERM, and after the watchdog itself was killed (and replaced).
TEST_P(ServiceProcessHandle, NothingOfTheServiceOutlivesALauncherKilledAtAnAwkwardMoment) {
    enum class Moment { DuringAStop, AfterTheShellEndedByItself, AfterItsWatchdogWasKilled };
    struct Case {
        const char* name;
        const char* script;
        Moment moment;
    };
    for (const Case& c :
         {Case{"during a stop", "stubborn-child.sh", Moment::DuringAStop},
          Case{"after the shell ended by itself", "leave-stubborn.sh", Moment::AfterTheShellEndedByItself},
          Case{"after its watchdog was killed", "stubborn-child.sh", Moment::AfterItsWatchdogWasKilled}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir scratch;
        const QString record = scratch.filePath(QStringLiteral("record"));
        qputenv("TARVOLIN_TEST_RECORD", record.toLocal8Bit());
        ProductFolder folder({QString::fromLatin1(c.script), QByteArray(), false});
        // Long enough that the launcher is killed within it, short enough for the watchdog's own.
        HostedService service(folder.file(QStringLiteral("/runTarvolin.command")), 4000);
        ASSERT_GT(service.shell, 0);
        ASSERT_TRUE(waitFor([&] { return !test::firstLine(record + QStringLiteral(".background")).isEmpty(); }));
        const pid_t stubborn = test::firstLine(record + QStringLiteral(".background")).toInt();
        switch (c.moment) {
        case Moment::DuringAStop:
            service.host.write("stop\n");
            ASSERT_EQ(service.nextLine(), QStringLiteral("stopping"));
            ASSERT_TRUE(waitFor([&] { return !alive(service.shell); })); // the shell ended on SIGTERM
            break;
        case Moment::AfterTheShellEndedByItself:
            ASSERT_EQ(service.nextLine(), QStringLiteral("exited 4"));
            break;
        case Moment::AfterItsWatchdogWasKilled: {
            const pid_t first = test::watchdogIn(service.shell, service.hostId());
            ASSERT_GT(first, 0);
            ::kill(first, SIGKILL);
            ASSERT_TRUE(waitFor([&] {
                const pid_t now = test::watchdogIn(service.shell, service.hostId());
                return now > 0 && now != first;
            }));
            QString said; // the launcher says so on its standard error
            EXPECT_TRUE(waitFor([&] {
                said += QString::fromUtf8(service.host.readAllStandardError());
                return said.contains(
                    QStringLiteral("the watchdog of the Tarvolin service ended by signal 9; a new one"));
            })) << qPrintable(said);
            break;
        }
        }
        ASSERT_TRUE(alive(stubborn));
        service.killWithSigkill();
        EXPECT_TRUE(waitFor([&] { return !alive(stubborn); }, 15s));
        EXPECT_TRUE(waitFor([&] { return procgroup::liveMembers(service.shell).empty(); }, 5s))
            << procgroup::liveMembers(service.shell).size() << " left";
    }
}

// A SIGCHLD handler that was there before the launcher watched its first child still hears of every
// child that ends (the portable backend puts its own in front of it, and passes each signal on).
volatile sig_atomic_t earlierHandlerCalls = 0;

TEST_P(ServiceProcessHandle, AnEarlierSigchldHandlerStillHearsOfEndedChildren) {
    struct sigaction earlier {};
    earlier.sa_handler = [](int) { earlierHandlerCalls = earlierHandlerCalls + 1; };
    sigemptyset(&earlier.sa_mask);
    earlier.sa_flags = SA_RESTART;
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGCHLD, &earlier, &before), 0);
    for (int round = 0; round < 2; ++round) {
        const sig_atomic_t callsBefore = earlierHandlerCalls;
        ServiceProcess handle(backendNamed(GetParam()));
        ASSERT_TRUE(handle.launch(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), QStringLiteral("exit 5")},
                                  QStringLiteral("/")));
        ASSERT_TRUE(waitFor([&] { return handle.state() == ServiceProcess::State::Ended; }));
        EXPECT_GT(earlierHandlerCalls, callsBefore);
        ServiceProcess::finishPendingStops();
    }
    ::sigaction(SIGCHLD, &before, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Backends, ServiceProcessHandle, backends, backendName);

} // namespace
} // namespace tarvolin
