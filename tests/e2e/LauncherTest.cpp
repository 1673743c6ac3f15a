// The real launcher binary on a real (virtual) desktop: an X server, a tray host reading its menu over
// D-Bus, the accessibility bus for what its windows show, real settings files, real product folders
// with real services, and recording fake browsers behind real desktop entries.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "platform/ProcessGroup.h"
#include "support/DesktopEntries.h"
#include "support/Listener.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using e2e::MenuEntry;
using test::ProductFolder;
using test::waitFor;

// The product's addresses on a port of the test's own, where the service (listen.sh) serves them.
QByteArray propertiesAt(quint16 port) {
    return QStringLiteral("MAIN_URL=http\\://127.0.0.1\\:%1/tarvolin/\n"
                          "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:%1/scheduler/\n")
        .arg(port)
        .toUtf8();
}
const QString startOnLaunchLabel = QStringLiteral("Start the Tarvolin service when the launcher starts");
const QString debugLabel = QStringLiteral("Start the service in debug mode");

class RealLauncher : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
        qputenv("TARVOLIN_TEST_LISTEN_ARGS", test::listenerArguments(port, test::Listener::Mode::Http, 0ms,
                                                                     scratch.filePath(QStringLiteral("listener.log")))
                                                 .toLocal8Bit());
        browsers.addBrowser(QStringLiteral("firefox-esr.desktop"));
        browsers.index();
    }

    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    QString address(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/").arg(port) + QLatin1String(path);
    }
    void store(const std::optional<QString>& folder, std::initializer_list<std::pair<SettingKey, int>> options = {}) {
        Prefs prefs;
        if (folder)
            prefs.setValue(*folder, keys::tarvolinBasePath);
        for (const auto& [key, value] : options)
            prefs.setInteger(value, key);
    }
    QByteArray settingsText() const {
        QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    /// The menu once the launcher's tray item is registered, in order, separators included.
    std::vector<MenuEntry> menuNow() {
        std::optional<std::vector<MenuEntry>> entries;
        waitFor([&] { return (entries = launcher.menu()).has_value(); }, 15s);
        return entries.value_or(std::vector<MenuEntry>{});
    }
    const MenuEntry* entry(const std::vector<MenuEntry>& entries, const QString& label) {
        for (const MenuEntry& e : entries)
            if (e.label == label)
                return &e;
        return nullptr;
    }
    bool serviceEntryReads(const QString& title) {
        return waitFor([&] { return entry(menuNow(), title) != nullptr; }, 10s);
    }
    std::vector<QStringList> waitForAlerts() {
        std::vector<QStringList> alerts;
        waitFor([&] { return !(alerts = launcher.alerts()).empty(); }, 15s);
        return alerts;
    }

    QTemporaryDir scratch;
    const quint16 port = test::freePort();
    const QByteArray properties = propertiesAt(port);
    e2e::Desktop desktop;
    test::DesktopEntries browsers;
    e2e::Launcher launcher{desktop};
};

TEST_F(RealLauncher, FirstRunWarnsOnceAndShowsPreferencesWithNothingStarted) {
    ASSERT_TRUE(launcher.start());
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], (QStringList{QStringLiteral("Please select your Halvex Tarvolin program folder."),
                                      QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin "
                                                     "program folder.")}));
    ASSERT_TRUE(launcher.dismissAlert());
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    QThread::msleep(500);
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_TRUE(launcher.children().empty());
    EXPECT_FALSE(settingsText().contains("tarvolinUrl"));
}

TEST_F(RealLauncher, WithoutAnyWebBrowserEachOpenSaysWhyNothingOpened) {
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/firefox-esr.desktop"));
    browsers.index();
    ProductFolder folder({QStringLiteral("listen.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));

    const QString told =
        address("tarvolin/") + QStringLiteral(" could not be opened: no web browser is "
                                              "installed to open web addresses. Install one, then try again.");
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    std::vector<QStringList> notices = waitForAlerts();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains(told)) << qPrintable(notices[0].join(u'|'));
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin"))); // told again: once for each attempt
    EXPECT_TRUE(waitFor([&] { return (notices = launcher.alerts()).size() == 2; }, 15s));
    EXPECT_TRUE(browsers.log().isEmpty());
}

class RunPath : public RealLauncher, public testing::WithParamInterface<bool> {};

TEST_P(RunPath, TheServiceStartsAndTheChosenClientsOpenInTheChosenBrowserAfterItSettles) {
    const bool runnerInstalled = GetParam();
    ProductFolder folder({QStringLiteral("listen.sh"), properties, runnerInstalled});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1},
                          {keys::optionOpenTarvolinClient, 1},
                          {keys::optionOpenRunnerClient, 1},
                          {keys::optionOpenSchedulerClient, 1}});
    Prefs().setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    std::vector<qint64> children;
    ASSERT_TRUE(waitFor([&] { return (children = launcher.children()).size() == 2; })); // shell and watchdog
    const auto shell = std::find_if(children.begin(), children.end(), [](qint64 child) {
        return test::commandLine(pid_t(child)).value(0) == QStringLiteral("/bin/bash");
    });
    ASSERT_NE(shell, children.end());
    EXPECT_EQ(test::commandLine(pid_t(*shell)),
              (QStringList{QStringLiteral("/bin/bash"), folder.path() + QStringLiteral("/runTarvolin.command")}));

    QStringList expected{address("tarvolin/")};
    if (runnerInstalled)
        expected << address("runner/");
    expected << address("scheduler/");
    ASSERT_TRUE(
        waitFor([&] { return browsers.log().filter(QStringLiteral("launch")).size() >= expected.size(); }, 20s));
    EXPECT_GE(sinceStart.elapsed(), 2900);
    QThread::msleep(300);
    QStringList opened;
    for (const QString& line : browsers.log())
        if (line.startsWith(QLatin1String("arg ")))
            opened << line.mid(4);
    EXPECT_EQ(opened, expected);
    EXPECT_EQ(browsers.log().filter(QStringLiteral("launch firefox-esr 1")).size(), expected.size());
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
}

INSTANTIATE_TEST_SUITE_P(Runner, RunPath, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "installed" : "absent"; });

TEST_F(RealLauncher, WithoutStartOnLaunchNothingStartsAndNothingOpens) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, true});
    store(folder.path(), {{keys::optionOpenTarvolinClient, 1}, {keys::optionOpenSchedulerClient, 1}});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    QThread::msleep(4000);
    EXPECT_TRUE(launcher.children().empty());
    EXPECT_TRUE(browsers.log().isEmpty());
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_TRUE(settingsText().contains("tarvolinUrl")); // the addresses were read all the same
}

TEST_F(RealLauncher, AStoredInvalidFolderGivesTheFolderWarningWithTheOptionsRestored) {
    ProductFolder folder({QString(), properties, false});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], (QStringList{QStringLiteral("Please select your Halvex Tarvolin program folder."),
                                      QStringLiteral("The runTarvolin.command script could not be found in ") +
                                          folder.path() + u'.'}));
    ASSERT_TRUE(launcher.dismissAlert());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    EXPECT_EQ(launcher.checkboxChecked(startOnLaunchLabel), true);
    EXPECT_EQ(launcher.checkboxChecked(debugLabel), false);
    EXPECT_TRUE(launcher.children().empty());
}

class TrayMenu : public RealLauncher, public testing::WithParamInterface<bool> {};

TEST_P(TrayMenu, EntriesFollowTheServiceAndTheRunnerClient) {
    const bool runnerInstalled = GetParam();
    ProductFolder folder({QStringLiteral("listen.sh"), properties, runnerInstalled});
    store(folder.path());
    ASSERT_TRUE(launcher.start());

    struct Expected {
        QString label;
        bool enabled;
        bool visible;
    };
    auto check = [&](const std::vector<Expected>& expected) {
        const auto entries = menuNow();
        std::vector<Expected> actual;
        for (const MenuEntry& e : entries)
            actual.push_back({e.separator ? QStringLiteral("---") : e.label, e.enabled, e.visible});
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(actual[i].label, expected[i].label) << i;
            if (expected[i].label != QLatin1String("---")) {
                if (expected[i].visible) // a hidden entry's enabled flag is nobody's concern
                    EXPECT_EQ(actual[i].enabled, expected[i].enabled) << qPrintable(expected[i].label);
                EXPECT_EQ(actual[i].visible, expected[i].visible) << qPrintable(expected[i].label);
            }
        }
    };
    const QString sep = QStringLiteral("---");
    check({{"Start Service", true, true},
           {"Show Console", true, false},
           {sep, true, true},
           {"Open Tarvolin", false, true},
           {"Open Runner", false, runnerInstalled},
           {"Open Scheduler", false, true},
           {sep, true, true},
           {"Preferences", true, true},
           {sep, true, true},
           {"Quit", true, true}});

    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    check({{"Stop Service", true, true},
           {"Show Console", true, false},
           {sep, true, true},
           {"Open Tarvolin", true, true},
           {"Open Runner", runnerInstalled, runnerInstalled},
           {"Open Scheduler", true, true},
           {sep, true, true},
           {"Preferences", true, true},
           {sep, true, true},
           {"Quit", true, true}});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 10s));

    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    EXPECT_TRUE(waitFor([&] { return browsers.log().contains(QStringLiteral("arg ") + address("tarvolin/")); }));

    ASSERT_TRUE(launcher.click(QStringLiteral("Stop Service")));
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    EXPECT_TRUE(launcher.children().empty());
    const auto after = menuNow();
    for (const char* label : {"Open Tarvolin", "Open Runner", "Open Scheduler"})
        EXPECT_FALSE(entry(after, QString::fromLatin1(label))->enabled) << label;
}

INSTANTIATE_TEST_SUITE_P(Runner, TrayMenu, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "installed" : "absent"; });

class FolderChooser : public RealLauncher, public testing::WithParamInterface<bool> {};

TEST_P(FolderChooser, AnInvalidFolderIsRefusedThenAValidOneIsTakenOrTheUserCancels) {
    const bool thenValid = GetParam();
    ProductFolder invalid({QString(), properties, false});
    ProductFolder valid({QStringLiteral("record.sh"), properties, false});
    ASSERT_TRUE(launcher.start());
    ASSERT_EQ(waitForAlerts().size(), 1u); // the first run's warning
    ASSERT_TRUE(launcher.dismissAlert());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));

    ASSERT_TRUE(launcher.press(QStringLiteral("Choose…")));
    ASSERT_TRUE(waitFor([&] { return launcher.answerFolderChooser(invalid.path(), QStringLiteral("Choose")); }, 15s));
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0][1],
              QStringLiteral("The runTarvolin.command script could not be found in ") + invalid.path() + u'.');
    ASSERT_TRUE(launcher.dismissAlert());

    // The chooser comes back.
    if (thenValid)
        ASSERT_TRUE(waitFor([&] { return launcher.answerFolderChooser(valid.path(), QStringLiteral("Choose")); }, 15s));
    else
        ASSERT_TRUE(waitFor([&] { return launcher.answerFolderChooser(QString(), QStringLiteral("Cancel")); }, 15s));
    QThread::msleep(500);
    EXPECT_TRUE(launcher.alerts().empty());
    const QByteArray settings = settingsText();
    EXPECT_EQ(settings.contains(("tarvolinBasePath=" + valid.path()).toUtf8()), thenValid) << settings.constData();
    EXPECT_EQ(settings.contains("tarvolinUrl"), thenValid);
    EXPECT_FALSE(settings.contains(invalid.path().toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Answers, FolderChooser, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "invalidThenValid" : "invalidThenCancel"; });

class Shutdown : public RealLauncher, public testing::WithParamInterface<bool> {};

TEST_P(Shutdown, TheServicesWholeGroupIsGoneBeforeTheLauncherExits) {
    const bool bySignal = GetParam();
    ProductFolder folder({QStringLiteral("family.sh"), properties, false});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s)); // written last
    const pid_t shell = test::firstLine(record()).toInt();
    ASSERT_TRUE(waitFor([&] { return procgroup::liveMembers(shell).size() == 4; })); // shell, two programs, watchdog
    if (bySignal)
        ::kill(pid_t(launcher.pid()), SIGTERM);
    else
        ASSERT_TRUE(launcher.click(QStringLiteral("Quit")));
    ASSERT_TRUE(launcher.process().waitForFinished(20000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Shutdown, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sigterm" : "quitEntry"; });

TEST_F(RealLauncher, ASecondLauncherExitsAndTheFirstShowsPreferences) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    EXPECT_EQ(launcher.process().state(), QProcess::Running);
}

} // namespace
} // namespace tarvolin
