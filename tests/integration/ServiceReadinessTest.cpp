/*
 * Drives an AppDelegate through its service lifecycle with real child processes and a local port,
 * and checks what the user would see: state, menu, tray tip, notices, questions and opened
 * addresses. Each test picks a script folder and an address in the preferences, calls the delegate
 * as the menu would, then waits for a state or a recorded dialog before checking. Settings that a
 * start depends on, such as environment variables, preferences and timings, have to be in place
 * before that start. The second fixture removes the address, so that a start counts as running at
 * once and restarts can be checked alone.
 */
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "support/Listener.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::Listener;
using test::ProductFolder;
using test::waitFor;
using Opened = test::RecordingWorkspace::Opened;

/// The launcher's service from started to ready, cancelled, refused and started again.
class ServiceReadiness : public testing::Test {
protected:
    void SetUp() override {
        // These go into the test process's own environment, which a child process inherits when it
        // is started, so they must be set before a test starts the service.
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
        listenAfter(0ms);
        delegate.awakeFromNib();
        // Both addresses share the fixture's one port and differ in their path, so a single
        // listener answers for both.
        delegate.prefs.setURL(address("tarvolin/"), keys::tarvolinUrl);
        delegate.prefs.setURL(address("scheduler/"), keys::schedulerUrl);
    }
    void TearDown() override {
        // Several tests end with the service still running, so the quit here is what ends it. The
        // stop runs beside the event loop, hence the second call, which finishes it before the
        // next test begins. One test has already quit the delegate by this point, so a second quit
        // must be harmless.
        delegate.applicationWillTerminate();
        ServiceProcess::finishPendingStops();
    }

    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    QString listenerLog() const { return scratch.filePath(QStringLiteral("listener.log")); }
    QString address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port) + QLatin1String(path);
    }
    /// The service (listen.sh) listens this long after its start.
    void listenAfter(std::chrono::milliseconds after) {
        // A later call replaces the whole value, so a test overrides the 0 ms from SetUp by
        // calling this again before it starts the service.
        qputenv("TARVOLIN_TEST_LISTEN_ARGS",
                test::listenerArguments(port, Listener::Mode::Http, after, listenerLog()).toLocal8Bit());
    }
    void use(const ProductFolder& folder) { delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath); }
    // Holds in both Starting and Running. One menu item serves for start and stop, so its title
    // and its action are checked together: a changed title with the old action would fail.
    bool menuShowsStartedOrStarting() const {
        return delegate.menuItemService.title() == QStringLiteral("Stop Service") &&
               delegate.menuItemService.action() == &AppDelegate::stopService &&
               delegate.menuItemTarvolin.isEnabled() && delegate.menuItemScheduler.isEnabled();
    }
    // Returns false when the limit passes first. A state that comes and goes quickly may be missed
    // here, so a test that needs the exact sequence spies on the signal instead.
    bool waitForState(ServiceState state, std::chrono::milliseconds limit = 10s) {
        return waitFor([&] { return delegate.serviceState() == state; }, limit);
    }
    /// A stop runs beside the event loop: this waits until the service's group has ended.
    bool stopAndWait() {
        // Also used where nothing was started: the state is then already Stopped and the wait ends
        // at once.
        delegate.stopService(&delegate);
        return waitForState(ServiceState::Stopped);
    }
    // In the order the notices were shown, so comparing the whole list checks their number and
    // order as well as their text.
    std::vector<QString> noticeTitles() const {
        std::vector<QString> titles;
        for (const auto& notice : dialogs.notices)
            titles.push_back(notice.message);
        return titles;
    }

    QTemporaryDir scratch;
    const quint16 port = test::freePort();
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    // Declared after the dialogs and workspace it is given, because members are constructed in
    // this order and destroyed in reverse.
    AppDelegate delegate{dialogs, workspace};
    ProductFolder listening{{QStringLiteral("listen.sh"), QByteArray(), false}};
    ProductFolder silent{{QStringLiteral("record.sh"), QByteArray(), false}}; // never listens
};

TEST_F(ServiceReadiness, StartingUntilTheAddressAnswersThenRunningAndTheMenuAndIconFollow) {
    listenAfter(1000ms);
    use(listening);
    // Attached before the start, or the change to Starting would be missing from the list compared
    // at the end.
    QSignalSpy states(&delegate, &AppDelegate::serviceStateChanged);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return delegate.tarvolinService->isRunning(); }));
    // The process is up but its listener waits 1000 ms, so a running process alone must not count
    // as a running service.
    EXPECT_EQ(delegate.serviceState(), ServiceState::Starting);
    EXPECT_TRUE(menuShowsStartedOrStarting()); // a start can be cancelled, and Open waits
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: starting"));
    ASSERT_TRUE(waitForState(ServiceState::Running));
    EXPECT_TRUE(menuShowsStartedOrStarting());
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: running"));
    delegate.stopService(&delegate);
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: stopping"));
    ASSERT_TRUE(waitForState(ServiceState::Stopped));
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: stopped"));
    std::vector<ServiceState> seen;
    for (const QList<QVariant>& change : states)
        seen.push_back(change.first().value<ServiceState>());
    // An exact comparison: a repeated, skipped or extra state fails, even one too short for the
    // waits above to notice.
    EXPECT_EQ(seen, (std::vector<ServiceState>{ServiceState::Starting, ServiceState::Running, ServiceState::Stopping,
                                               ServiceState::Stopped}));
    const test::ListenerLog log = test::readListenerLog(listenerLog());
    // Attempts made before the listener is up are refused and not counted. The first one accepted
    // settles readiness, so a second would mean that checking went on afterwards.
    EXPECT_EQ(log.accepts, 1);
    EXPECT_TRUE(dialogs.notices.empty());
}

TEST_F(ServiceReadiness, AnOpenChosenWhileStartingOpensOnceReadyAndOnlyOnce) {
    listenAfter(1000ms);
    use(listening);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return delegate.tarvolinService->isRunning(); }));
    delegate.openTarvolin(&delegate);
    delegate.openScheduler(&delegate);
    delegate.openTarvolin(&delegate);
    // Three requests are now waiting, two of them for the same address. They are expected to come
    // out as two, in the order first asked for.
    EXPECT_TRUE(workspace.opened.empty());
    ASSERT_TRUE(waitForState(ServiceState::Running));
    EXPECT_EQ(workspace.opened,
              (std::vector<Opened>{{QString(), address("tarvolin/")}, {QString(), address("scheduler/")}}));
    delegate.openTarvolin(&delegate); // running: at once, as always
    EXPECT_EQ(workspace.opened.size(), 3u);
}

TEST_F(ServiceReadiness, AStopWhileStartingCancelsTheStartAndWhatWaitedForIt) {
    use(silent);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return delegate.tarvolinService->isRunning(); }));
    delegate.openTarvolin(&delegate);
    // Read before the stop, so that the process itself can be checked afterwards and not just the
    // delegate's state.
    const pid_t pid = delegate.tarvolinService->processId();
    EXPECT_TRUE(stopAndWait());
    EXPECT_FALSE(test::alive(pid));
    // The condition can't become true, so this simply lets a second pass, and the result is
    // ignored. A late open or notice would show up in that time.
    waitFor([] { return false; }, 1s);
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(dialogs.notices.empty());
}

TEST_F(ServiceReadiness, AnAddressThatNeverAnswersCountsAsRunningAfterTheBoundAndIsToldOnce) {
    use(silent);
    // Must be set before the start, and stay well below the 10 s that waitForState allows.
    delegate.readinessTiming.bound = 1500ms;
    delegate.startService(&delegate);
    // Asked for straight after the start, without waiting for the process, so a request this early
    // must be kept too. It is released when the bound passes, although nothing ever answered.
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(delegate.serviceState(), ServiceState::Starting);
    ASSERT_TRUE(waitForState(ServiceState::Running));
    EXPECT_EQ(noticeTitles(), std::vector<QString>{QStringLiteral("The Tarvolin service does not answer")});
    EXPECT_TRUE(dialogs.notices[0].description->contains(address("tarvolin/")));
    EXPECT_EQ(workspace.opened, (std::vector<Opened>{{QString(), address("tarvolin/")}}));
}

TEST_F(ServiceReadiness, WithoutAUsableAddressTheServiceRunsAtOnce) {
    for (const char* url :
         {"", "http://127.0.0.1:70000/tarvolin/", "http://127.0.0.1:0/tarvolin/", "ftp://127.0.0.1/"}) {
        SCOPED_TRACE(url);
        if (*url)
            delegate.prefs.setURL(QString::fromLatin1(url), keys::tarvolinUrl);
        else
            delegate.prefs.setValue(std::nullopt, keys::tarvolinUrl);
        use(silent);
        delegate.startService(&delegate);
        // Checked without a wait: with no address to check, the state must already be Running when
        // startService returns. Port 70000 is above the highest port, 65535, port 0 can't be
        // connected to, and ftp is not a web address.
        EXPECT_EQ(delegate.serviceState(), ServiceState::Running);
        EXPECT_TRUE(stopAndWait());
    }
    EXPECT_TRUE(dialogs.questions.empty());
}

TEST_F(ServiceReadiness, SomethingAlreadyAnsweringIsPutToTheUser) {
    struct Case {
        const char* what;
        // The index of the chosen button in the answers compared below: 0 is "Open Tarvolin" and 1
        // is "Start Anyway". No value means the question was dismissed.
        std::optional<int> answer;
        bool started;
        bool opened;
    };
    const Case cases[] = {
        {"Open Tarvolin", 0, false, true},
        {"Start Anyway", 1, true, false},
        {"declined", std::nullopt, false, false},
    };
    // Has to be listening before the start, so that the check of the address finds it.
    Listener other(port, Listener::Mode::Http);
    ASSERT_TRUE(other.waitListening());
    // A service that doesn't listen can be started beside the other listener without competing for
    // its port.
    use(silent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.questions.clear();
        workspace.opened.clear();
        // Left over from an earlier round, this file would make the wait for it below succeed
        // without a new start.
        QFile::remove(record());
        dialogs.questionAnswers = {c.answer};
        delegate.startService(&delegate);
        EXPECT_EQ(delegate.serviceState(), ServiceState::Starting); // looking, then asking
        EXPECT_FALSE(delegate.tarvolinService->isRunning());
        ASSERT_TRUE(waitFor([&] { return !dialogs.questions.empty(); }));
        ASSERT_EQ(dialogs.questions.size(), 1u);
        EXPECT_EQ(dialogs.questions[0].message,
                  QStringLiteral("Something is already answering at %1.").arg(address("tarvolin/")));
        EXPECT_TRUE(dialogs.questions[0].description.contains(QStringLiteral("started outside the launcher")));
        EXPECT_EQ(dialogs.questions[0].answers,
                  (QStringList{QStringLiteral("Open Tarvolin"), QStringLiteral("Start Anyway")}));
        EXPECT_EQ(delegate.tarvolinService->isRunning(), c.started);
        if (c.started)
            EXPECT_TRUE(waitFor([&] { return QFile::exists(record()); }));
        else
            EXPECT_EQ(delegate.serviceState(), ServiceState::Stopped);
        const std::vector<Opened> expected =
            c.opened ? std::vector<Opened>{{QString(), address("tarvolin/")}} : std::vector<Opened>{};
        EXPECT_EQ(workspace.opened, expected);
        EXPECT_TRUE(stopAndWait());
    }
}

TEST_F(ServiceReadiness, AStopWhileTheAddressIsBeingCheckedStartsNothing) {
    Listener other(port, Listener::Mode::Http);
    ASSERT_TRUE(other.waitListening());
    use(silent);
    // Should the question be asked after all, this answer would start the service, so a stop that
    // failed to cancel the check would not go unnoticed.
    dialogs.questionAnswers = {1};
    delegate.startService(&delegate);
    delegate.stopService(&delegate);
    waitFor([] { return false; }, 500ms);
    EXPECT_TRUE(dialogs.questions.empty());
    // Stronger than not running: the process was not launched even briefly.
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopped);
}

class ServiceRestart : public ServiceReadiness {
protected:
    void SetUp() override {
        // The base comes first, because it stores the address that the next line removes.
        ServiceReadiness::SetUp();
        delegate.prefs.setValue(std::nullopt, keys::tarvolinUrl); // running at once: only the restarts count
        option::setSelected(delegate.optionRestartService, true);
        delegate.restartTiming.firstDelay = 100ms;
    }
    ProductFolder exitNow{{QStringLiteral("exit-now.sh"), QByteArray(), false}};
};

TEST_F(ServiceRestart, AServiceThatKeepsEndingIsStartedFourTimesMoreThenLeftAndToldOnce) {
    use(exitNow);
    delegate.startService(&delegate);
    // One start and four restarts make five ends, each with its own notice.
    ASSERT_TRUE(waitFor([&] { return dialogs.notices.size() == 5; }, 20s));
    waitFor([] { return false; }, 2s); // 1.6 s is the longest pause: nothing more comes
    const std::vector<QString> stopped(4, QStringLiteral("The Tarvolin service stopped"));
    std::vector<QString> expected = stopped;
    expected.push_back(QStringLiteral("The Tarvolin service keeps stopping"));
    EXPECT_EQ(noticeTitles(), expected);
    EXPECT_TRUE(dialogs.notices[0].description->contains(QStringLiteral("It exited with status 3.")));
    EXPECT_TRUE(dialogs.notices[0].description->contains(QStringLiteral("started again in 0.1 s")));
    // The pause doubles from firstDelay: 0.1, 0.2, 0.4, then 0.8 s before the fourth restart. The
    // next would be 1.6 s, which is why the wait above lasts 2 s.
    EXPECT_TRUE(dialogs.notices[3].description->contains(QStringLiteral("started again in 0.8 s")));
    EXPECT_TRUE(dialogs.notices[4].description->contains(QStringLiteral("5 times within 10 minutes")));
    EXPECT_EQ(delegate.serviceState(), ServiceState::Stopped);
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Start Service"));
}

TEST_F(ServiceRestart, AServiceThatEndsOnceIsStartedAgainAndStays) {
    ProductFolder folder({QStringLiteral("exit-first-time.sh"), QByteArray(), false});
    use(folder);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }));
    EXPECT_EQ(delegate.serviceState(), ServiceState::Running);
    waitFor([] { return false; }, 1s);
    EXPECT_EQ(noticeTitles(), std::vector<QString>{QStringLiteral("The Tarvolin service stopped")});
    // Together with the single notice, this shows one end followed by one restart that held.
    EXPECT_TRUE(delegate.tarvolinService->isRunning());
}

TEST_F(ServiceRestart, AStopOrAQuitDuringAPendingRestartStartsNothing) {
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "stop");
        // Long enough to act while the restart is still pending, and short enough that the 1500 ms
        // wait below would see it happen.
        delegate.restartTiming.firstDelay = 700ms;
        use(exitNow);
        delegate.startService(&delegate);
        ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
        EXPECT_EQ(delegate.serviceState(), ServiceState::Starting); // a restart is due
        EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Stop Service"));
        const ServiceProcess* ended = delegate.tarvolinService.get();
        if (quit)
            delegate.applicationWillTerminate();
        else
            delegate.stopService(&delegate);
        // Checked at once: the process has already ended, so there is no stop to wait for, just a
        // pending restart to drop.
        EXPECT_EQ(delegate.serviceState(), ServiceState::Stopped);
        waitFor([] { return false; }, 1500ms);
        EXPECT_EQ(delegate.tarvolinService.get(), ended); // no new handle: nothing was started
        EXPECT_EQ(dialogs.notices.size(), 1u);
        // Without this, the quit round's wait for a notice would be met by the one from the stop
        // round.
        dialogs.notices.clear();
    }
}

TEST_F(ServiceRestart, AnUnexpectedEndQuotesTheServicesLastWordsOnStandardError) {
    // With restarting off, the description has no sentence about a new start, so the whole text
    // can be compared.
    option::setSelected(delegate.optionRestartService, false);
    ProductFolder folder({QStringLiteral("complain-and-exit.sh"), QByteArray(), false});
    use(folder);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
    EXPECT_EQ(*dialogs.notices[0].description,
              QStringLiteral("It exited with status 5.\n\nIts last words on standard error:\nstarting up\n"
                             "cannot bind 127.0.0.1:8765: address in use"));
}

TEST_F(ServiceRestart, WithTheOptionOffAnEndIsToldAndNothingStarts) {
    option::setSelected(delegate.optionRestartService, false);
    use(exitNow);
    delegate.startService(&delegate);
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
    const ServiceProcess* ended = delegate.tarvolinService.get();
    // Five times the fixture's 100 ms first delay, so a restart that ignored the option would have
    // replaced the handle by now.
    waitFor([] { return false; }, 500ms);
    EXPECT_EQ(delegate.tarvolinService.get(), ended);
    EXPECT_EQ(noticeTitles(), std::vector<QString>{QStringLiteral("The Tarvolin service stopped")});
    EXPECT_EQ(*dialogs.notices[0].description, QStringLiteral("It exited with status 3."));
}

} // namespace
} // namespace tarvolin
