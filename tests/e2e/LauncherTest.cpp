// The real launcher binary on a real (virtual) desktop: an X server, a tray host reading its menu over
// D-Bus, the accessibility bus for what its windows show, real settings files, real product folders
// with real services, and recording fake browsers behind real desktop entries.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "platform/ProcessGroup.h"
#include "support/DesktopEntries.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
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

const QByteArray properties = "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n"
                              "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n";
// The two labels are how checkboxChecked finds the boxes over the accessibility bus, so they must
// equal the text in the Preferences window letter for letter.
const QString startOnLaunchLabel = QStringLiteral("Start the Tarvolin service when the launcher starts");
const QString debugLabel = QStringLiteral("Start the service in debug mode");

// Every test gets a new set of these members: its own scratch folder, desktop, browser entries and
// launcher. A test first stores settings, then starts the launcher, and from there on looks at it
// from outside, through its menu, windows, child processes and files.
class RealLauncher : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // desktop that did not come up.
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        // The service scripts learn from this variable where to leave their record. Tests take the
        // file's presence as the sign that the script ran, which holds because the scratch folder
        // is new for each test.
        qputenv("TARVOLIN_TEST_RECORD", record().toLocal8Bit());
        browsers.addBrowser(QStringLiteral("firefox-esr.desktop"));
        browsers.index();
    }

    QString record() const { return scratch.filePath(QStringLiteral("record")); }
    // Call this before launcher.start(), so that the launcher finds the settings when it comes up.
    // Without a folder the base path key is left alone, and options not listed keep whatever they
    // had, which in a new test is no stored value.
    void store(const std::optional<QString>& folder, std::initializer_list<std::pair<SettingKey, int>> options = {}) {
        Prefs prefs;
        if (folder)
            prefs.setValue(*folder, keys::tarvolinBasePath);
        for (const auto& [key, value] : options)
            prefs.setInteger(value, key);
    }
    // Reads the file itself and not through Prefs, so a test sees what has reached the disk. A
    // missing file gives an empty array, in which no key is found.
    QByteArray settingsText() const {
        QFile file(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    /// The menu once the launcher's tray item is registered, in order, separators included.
    std::vector<MenuEntry> menuNow() {
        std::optional<std::vector<MenuEntry>> entries;
        // The assignment inside the condition keeps the answer of the last attempt. If the tray
        // item does not register in time, the caller gets an empty menu, and its own checks on
        // size or label then fail.
        waitFor([&] { return (entries = launcher.menu()).has_value(); }, 15s);
        return entries.value_or(std::vector<MenuEntry>{});
    }
    // The result points into the vector passed in and is valid just as long as that vector. With a
    // temporary such as menuNow(), it may be compared with null but not read afterwards. The first
    // entry with the label wins.
    const MenuEntry* entry(const std::vector<MenuEntry>& entries, const QString& label) {
        for (const MenuEntry& e : entries)
            if (e.label == label)
                return &e;
        return nullptr;
    }
    // The title of this entry is how the tests see the state of the service: "Start Service" while
    // it is stopped, "Stop Service" while it runs. The menu is fetched anew on each attempt, since
    // an earlier copy would not change.
    bool serviceEntryReads(const QString& title) {
        return waitFor([&] { return entry(menuNow(), title) != nullptr; }, 10s);
    }
    // Returns as soon as there is at least one alert, or an empty list when the time is up.
    // Callers therefore assert the number they expect before they look at an element.
    std::vector<QStringList> waitForAlerts() {
        std::vector<QStringList> alerts;
        waitFor([&] { return !(alerts = launcher.alerts()).empty(); }, 15s);
        return alerts;
    }

    // Members are destroyed in reverse order, so the launcher goes first, while the desktop it
    // holds a reference to, its browser entries and the scratch folder still exist. Keep the
    // launcher last when adding members.
    QTemporaryDir scratch;
    e2e::Desktop desktop;
    test::DesktopEntries browsers;
    e2e::Launcher launcher{desktop};
};

// Nothing is stored beforehand, and that is what makes this a first run.
TEST_F(RealLauncher, FirstRunWarnsOnceAndShowsPreferencesWithNothingStarted) {
    ASSERT_TRUE(launcher.start());
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], (QStringList{QStringLiteral("Please select your Halvex Tarvolin program folder."),
                                      QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin "
                                                     "program folder.")}));
    ASSERT_TRUE(launcher.dismissAlert());
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    // To show that something does not happen, the test has to give it time to happen: a second
    // alert would turn up in this pause.
    QThread::msleep(500);
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_TRUE(launcher.children().empty());
    // The addresses are read from the product folder, so without a folder none may have been
    // saved.
    EXPECT_FALSE(settingsText().contains("tarvolinUrl"));
}

TEST_F(RealLauncher, WithoutAnyWebBrowserEachOpenSaysWhyNothingOpened) {
    // Undoes what SetUp installed. The index has to be rebuilt afterwards, or it would still list
    // the entry that is gone.
    QFile::remove(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/firefox-esr.desktop"));
    browsers.index();
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    // The service must be running before the next step, because the entries that open clients are
    // disabled while it is stopped.
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));

    const QString told = QStringLiteral("http://127.0.0.1:8765/tarvolin/ could not be opened: no web browser is "
                                        "installed to open web addresses. Install one, then try again.");
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    std::vector<QStringList> notices = waitForAlerts();
    // This notice is left on screen on purpose, so the second attempt has to bring the number to
    // two.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].contains(told)) << qPrintable(notices[0].join(u'|'));
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin"))); // told again: once for each attempt
    EXPECT_TRUE(waitFor([&] { return (notices = launcher.alerts()).size() == 2; }, 15s));
    EXPECT_TRUE(browsers.log().isEmpty());
}

class RunPath : public RealLauncher, public testing::WithParamInterface<bool> {};

// The parameter says whether the product folder holds the runner client. Its option is switched on
// in both cases, so in the "absent" case it is the missing client alone that keeps its address
// from opening.
TEST_P(RunPath, TheServiceStartsAndTheChosenClientsOpenInTheChosenBrowserAfterItSettles) {
    const bool runnerInstalled = GetParam();
    ProductFolder folder({QStringLiteral("record.sh"), properties, runnerInstalled});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1},
                          {keys::optionOpenTarvolinClient, 1},
                          {keys::optionOpenRunnerClient, 1},
                          {keys::optionOpenSchedulerClient, 1}});
    // The browser is stored under its visible name and not under the name of its desktop entry.
    Prefs().setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    QElapsedTimer sinceStart;
    // The clock starts before the launcher does, so the time includes its start-up. It can
    // therefore serve as a lower bound for the opening, not as a measure of the delay itself.
    sinceStart.start();
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    std::vector<qint64> children;
    ASSERT_TRUE(waitFor([&] { return (children = launcher.children()).size() == 2; })); // shell and watchdog
    // The order of the children is not fixed, so the shell is found by the first word of its
    // command line. value(0) gives an empty string for a process without one, where an index would
    // be out of range.
    const auto shell = std::find_if(children.begin(), children.end(), [](qint64 child) {
        return test::commandLine(pid_t(child)).value(0) == QStringLiteral("/bin/bash");
    });
    ASSERT_NE(shell, children.end());
    EXPECT_EQ(test::commandLine(pid_t(*shell)),
              (QStringList{QStringLiteral("/bin/bash"), folder.path() + QStringLiteral("/runTarvolin.command")}));

    // The order counts, as the lists are compared element by element: the Tarvolin client, then
    // the runner if installed, then the scheduler. That makes three addresses with the runner and
    // two without.
    QStringList expected{QStringLiteral("http://127.0.0.1:8765/tarvolin/")};
    if (runnerInstalled)
        expected << QStringLiteral("http://127.0.0.1:8765/runner/");
    expected << QStringLiteral("http://127.0.0.1:8765/scheduler/");
    ASSERT_TRUE(
        waitFor([&] { return browsers.log().filter(QStringLiteral("launch")).size() >= expected.size(); }, 20s));
    // An address opened sooner than 2.9 seconds after the start would mean that the launcher did
    // not wait for the service to settle.
    EXPECT_GE(sinceStart.elapsed(), 2900);
    // The wait above ends at the expected number of launches. This pause lets a surplus one reach
    // the log, where the comparison below would find it.
    QThread::msleep(300);
    QStringList opened;
    // The log mixes lines about launches with lines about arguments. mid(4) cuts off the four
    // characters of "arg " and leaves the address.
    for (const QString& line : browsers.log())
        if (line.startsWith(QLatin1String("arg ")))
            opened << line.mid(4);
    EXPECT_EQ(opened, expected);
    // As many launches as addresses: each address was handed over in a launch of its own.
    EXPECT_EQ(browsers.log().filter(QStringLiteral("launch firefox-esr 1")).size(), expected.size());
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
}

// The names replace the default numbering, so a failure reads ".../installed" or ".../absent".
// GoogleTest wants them unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Runner, RunPath, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "installed" : "absent"; });

// The options to open clients are set but the one to start the service is not, which shows that
// they take effect only together with an automatic start.
TEST_F(RealLauncher, WithoutStartOnLaunchNothingStartsAndNothingOpens) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, true});
    store(folder.path(), {{keys::optionOpenTarvolinClient, 1}, {keys::optionOpenSchedulerClient, 1}});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    // Longer than the 2.9 seconds that RunPath sets as the earliest opening, so a client opened by
    // mistake would have had its time.
    QThread::msleep(4000);
    EXPECT_TRUE(launcher.children().empty());
    EXPECT_TRUE(browsers.log().isEmpty());
    EXPECT_TRUE(launcher.alerts().empty());
    EXPECT_TRUE(settingsText().contains("tarvolinUrl")); // the addresses were read all the same
}

TEST_F(RealLauncher, AStoredInvalidFolderGivesTheFolderWarningWithTheOptionsRestored) {
    ProductFolder folder({QString(), properties, false});
    // The option to start the service is on although the folder is no good. The warning has to
    // come in place of the start, and the choice must survive it.
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], (QStringList{QStringLiteral("Please select your Halvex Tarvolin program folder."),
                                      QStringLiteral("The runTarvolin.command script could not be found in ") +
                                          folder.path() + u'.'}));
    ASSERT_TRUE(launcher.dismissAlert());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    // Both checks compare an optional with a bool. A box that is not found gives no value, which
    // equals neither true nor false, so a missing box cannot pass for an unchecked one. The debug
    // option was not stored and is expected to be off.
    EXPECT_EQ(launcher.checkboxChecked(startOnLaunchLabel), true);
    EXPECT_EQ(launcher.checkboxChecked(debugLabel), false);
    EXPECT_TRUE(launcher.children().empty());
}

// NAME=VALUE entries of an environment block (entries end in a zero byte).
QStringList environmentEntries(const QByteArray& block) {
    QStringList entries;
    // Splitting "A=1\0B=2\0" gives three pieces, the last one empty because the block ends in a
    // zero byte. Dropping empty pieces leaves the two entries.
    for (const QByteArray& entry : block.split('\0'))
        if (!entry.isEmpty())
            entries << QString::fromLocal8Bit(entry);
    return entries;
}

// The service gets the launcher's environment as the launcher was started with it, bus or none:
// what the launcher sets for itself (to keep its libraries from starting a bus) stays its own.
class ServiceEnvironment : public RealLauncher, public testing::WithParamInterface<const char*> {};

// Two environments are compared, the one the service script recorded and the one the kernel keeps
// for the launcher. "own" leaves the bus address as the test has it, an empty parameter removes
// the variable, and any other value is set as it stands.
TEST_P(ServiceEnvironment, IsTheLaunchersAsItWasStarted) {
    const QString bus = QString::fromLatin1(GetParam());
    if (bus != QLatin1String("own")) {
        launcher.setAccessibility(false); // its bus is found through the session bus
        launcher.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                bus.isEmpty() ? std::nullopt : std::optional(bus));
    }
    // The spaces and further equals signs would show a launcher that splits or quotes entries
    // wrongly on their way to the service.
    launcher.setEnvironment(QStringLiteral("TARVOLIN_TEST_MARK"), QStringLiteral("a value with spaces = and ="));
    ProductFolder folder({QStringLiteral("record-environment.sh"), properties, false});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    QFile recorded(record());
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    QStringList service = environmentEntries(recorded.readAll());
    // The kernel shows the block the process was started with. Variables the launcher sets for
    // itself later do not appear in it, which makes it the right thing to compare with.
    QFile started(QStringLiteral("/proc/%1/environ").arg(launcher.pid())); // as exec gave it
    ASSERT_TRUE(started.open(QIODevice::ReadOnly));
    QStringList launcherAtStart = environmentEntries(started.readAll());

    // Returns the whole list of matches, so a variable passed on twice fails as well. The caret
    // keeps out entries that merely mention the name in their value.
    const auto busEntries = [](const QStringList& entries) {
        return entries.filter(QRegularExpression(QStringLiteral("^DBUS_SESSION_BUS_ADDRESS=")));
    };
    // The comparison at the end says that the two sides agree, not that they are right. These
    // checks pin the bus address to a known value.
    if (bus == QLatin1String("own"))
        EXPECT_EQ(busEntries(service), QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") +
                                                   qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")});
    else if (bus.isEmpty())
        EXPECT_EQ(busEntries(service), QStringList{}); // not "disabled:"
    else
        EXPECT_EQ(busEntries(service), QStringList{QStringLiteral("DBUS_SESSION_BUS_ADDRESS=disabled:")});
    // Apart from what bash itself sets for the script, the very same entries.
    const QRegularExpression bashsOwn(QStringLiteral("^(PWD|OLDPWD|SHLVL|_)="));
    // The launcher may itself have been started with these four variables, at other values, so
    // they are taken out on both sides. The equals sign in the pattern keeps variables whose names
    // merely begin alike, such as "PWD_OLD", in the comparison.
    service.removeIf([&](const QString& entry) { return bashsOwn.match(entry).hasMatch(); });
    launcherAtStart.removeIf([&](const QString& entry) { return bashsOwn.match(entry).hasMatch(); });
    // The order of entries in an environment has no meaning and bash may change it, so both lists
    // are sorted before they are compared.
    service.sort();
    launcherAtStart.sort();
    EXPECT_EQ(service, launcherAtStart);
    EXPECT_TRUE(service.contains(QStringLiteral("TARVOLIN_TEST_MARK=a value with spaces = and =")));
}

// The parameters cannot serve as test names, as one is empty and one holds a colon. Turning the
// parameter into a std::string first makes == compare the text, where two character pointers would
// compare addresses.
INSTANTIATE_TEST_SUITE_P(Buses, ServiceEnvironment, testing::Values("own", "", "disabled:"), [](const auto& info) {
    const std::string bus = info.param;
    return bus == "own"  ? std::string("withTheSessionBus")
           : bus.empty() ? std::string("withoutABus")
                         : std::string("withTheBusDisabled");
});

class TrayMenu : public RealLauncher, public testing::WithParamInterface<bool> {};

// Goes through one round of the service, stopped, running and stopped again, and compares the menu
// with what each state calls for.
TEST_P(TrayMenu, EntriesFollowTheServiceAndTheRunnerClient) {
    const bool runnerInstalled = GetParam();
    ProductFolder folder({QStringLiteral("record.sh"), properties, runnerInstalled});
    store(folder.path());
    ASSERT_TRUE(launcher.start());

    struct Expected {
        QString label;
        bool enabled;
        bool visible;
    };
    // ASSERT_EQ returns from the function it stands in, here the lambda, which therefore has to
    // return nothing. After such a failure the test goes on behind the call. The equal sizes it
    // ensures are what make the shared index below valid.
    auto check = [&](const std::vector<Expected>& expected) {
        const auto entries = menuNow();
        std::vector<Expected> actual;
        // Separators are given a fixed text so that their places are compared too. Their flags are
        // passed over.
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
    // The menu has ten entries in both cases. Without the runner client its entry stays in fifth
    // place but is hidden, so the positions of the others do not shift.
    check({{"Start Service", true, true},
           {"Show Console", true, true},
           {sep, true, true},
           {"Open Tarvolin", false, true},
           {"Open Runner", false, runnerInstalled},
           {"Open Scheduler", false, true},
           {sep, true, true},
           {"Preferences", true, true},
           {sep, true, true},
           {"Quit", true, true}});

    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    // check() reads the menu once without retrying, so the change of title has to be awaited
    // first.
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    // Against the first table the title has changed and the entries that open clients are enabled.
    // The runner's follows the parameter: with false it is hidden, and its enabled flag is not
    // looked at.
    check({{"Stop Service", true, true},
           {"Show Console", true, true},
           {sep, true, true},
           {"Open Tarvolin", true, true},
           {"Open Runner", runnerInstalled, runnerInstalled},
           {"Open Scheduler", true, true},
           {sep, true, true},
           {"Preferences", true, true},
           {sep, true, true},
           {"Quit", true, true}});
    // The menu tells what the launcher believes. The record shows that the script really ran.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 10s));

    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    EXPECT_TRUE(
        waitFor([&] { return browsers.log().contains(QStringLiteral("arg http://127.0.0.1:8765/tarvolin/")); }));

    ASSERT_TRUE(launcher.click(QStringLiteral("Stop Service")));
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    // There is no wait here on purpose: once the entry reads "Start Service" again, the service's
    // processes must already be gone.
    EXPECT_TRUE(launcher.children().empty());
    const auto after = menuNow();
    // Here the runner's entry has to be disabled even when it is hidden, which check() does not
    // look at.
    for (const char* label : {"Open Tarvolin", "Open Runner", "Open Scheduler"})
        EXPECT_FALSE(entry(after, QString::fromLatin1(label))->enabled) << label;
}

INSTANTIATE_TEST_SUITE_P(Runner, TrayMenu, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "installed" : "absent"; });

class FolderChooser : public RealLauncher, public testing::WithParamInterface<bool> {};

// Nothing is stored, so the launcher opens with the first run's warning and then Preferences,
// where the chooser is reached. The valid folder exists in the cancel case too, so that the test
// can show its path was not saved.
TEST_P(FolderChooser, AnInvalidFolderIsRefusedThenAValidOneIsTakenOrTheUserCancels) {
    const bool thenValid = GetParam();
    ProductFolder invalid({QString(), properties, false});
    ProductFolder valid({QStringLiteral("record.sh"), properties, false});
    ASSERT_TRUE(launcher.start());
    ASSERT_EQ(waitForAlerts().size(), 1u); // the first run's warning
    ASSERT_TRUE(launcher.dismissAlert());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));

    ASSERT_TRUE(launcher.press(QStringLiteral("Choose…")));
    // The chooser takes a moment to appear, so the answer is tried again until it succeeds.
    ASSERT_TRUE(waitFor([&] { return launcher.answerFolderChooser(invalid.path(), QStringLiteral("Choose")); }, 15s));
    const auto alerts = waitForAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The second text of an alert is the explanation. It has to name the folder just refused,
    // which tells this alert from the first run's.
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
    // One line covers both cases: the path must be in the file when the valid folder was chosen
    // and must not be there after a cancel. The same goes for the address below, while the refused
    // folder may not be saved in either case.
    EXPECT_EQ(settings.contains(("tarvolinBasePath=" + valid.path()).toUtf8()), thenValid) << settings.constData();
    EXPECT_EQ(settings.contains("tarvolinUrl"), thenValid);
    EXPECT_FALSE(settings.contains(invalid.path().toUtf8()));
}

INSTANTIATE_TEST_SUITE_P(Answers, FolderChooser, testing::Values(true, false),
                         [](const auto& info) { return info.param ? "invalidThenValid" : "invalidThenCancel"; });

class Shutdown : public RealLauncher, public testing::WithParamInterface<bool> {};

// The script starts programs of its own, so ending the shell alone would leave some behind. The
// test follows the whole process group through both ways of ending the launcher.
TEST_P(Shutdown, TheServicesWholeGroupIsGoneBeforeTheLauncherExits) {
    const bool bySignal = GetParam();
    ProductFolder folder({QStringLiteral("family.sh"), properties, false});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    // Waits for content and not for the file alone, since a file exists before its first line is
    // written.
    ASSERT_TRUE(waitFor([&] { return !test::firstLine(record()).isEmpty(); }, 15s)); // written last
    // The shell's process id is also the id of its group, which is why it can be handed to
    // liveMembers.
    const pid_t shell = test::firstLine(record()).toInt();
    // All four have to be seen alive first. Otherwise the empty group at the end could mean that
    // they had not started yet.
    ASSERT_TRUE(waitFor([&] { return procgroup::liveMembers(shell).size() == 4; })); // shell, two programs, watchdog
    if (bySignal)
        ::kill(pid_t(launcher.pid()), SIGTERM);
    else
        ASSERT_TRUE(launcher.click(QStringLiteral("Quit")));
    ASSERT_TRUE(launcher.process().waitForFinished(20000));
    // A process that dies of SIGTERM counts as a crash exit in Qt, so this and the zero status
    // require the launcher to catch the signal and shut down in order.
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
    // Checked at once, without a wait, because the launcher has to outlive the group and not just
    // leave it to end by itself.
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, Shutdown, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "sigterm" : "quitEntry"; });

// The title finds the window and the other text is the accessible name of the field in it. textIn
// needs both.
const QString consoleTitle = QStringLiteral("Tarvolin Service Console");
const QString consoleText = QStringLiteral("Service output");

/// A product whose service says something on each stream and then runs on.
ProductFolder talkativeProduct() {
    ProductFolder folder({QString(), properties, false});
    // No interpreter line is needed, as the launcher runs the script with /bin/bash. The exec puts
    // sleep in the place of the shell, so the service keeps running under the same process id.
    folder.write(QStringLiteral("/runTarvolin.command"),
                 "echo 'hello from the service'\necho 'a warning on standard error' >&2\nexec sleep 1000\n");
    return folder;
}

TEST_F(RealLauncher, ShowConsoleFromTheMenuShowsTheServicesOutput) {
    const ProductFolder folder = talkativeProduct();
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    const MenuEntry* show = nullptr;
    const std::vector<MenuEntry> entries = menuNow();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[1].label, QStringLiteral("Show Console"));
    EXPECT_TRUE(entries[1].visible && entries[1].enabled);
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    show = entry(menuNow(), QStringLiteral("Show Console"));
    ASSERT_NE(show, nullptr);
    // Starting the service from the menu must not open the console. This also makes sure that the
    // window found below comes from the click.
    EXPECT_FALSE(launcher.windowShowing(consoleTitle));
    ASSERT_TRUE(launcher.click(QStringLiteral("Show Console")));
    std::optional<QString> text;
    EXPECT_TRUE(waitFor(
        [&] {
            // Output arrives over time and the two streams are not ordered against each other, so
            // the text is read again until it holds both lines.
            text = launcher.textIn(consoleTitle, consoleText);
            return text && text->contains(QStringLiteral("hello from the service")) &&
                   text->contains(QStringLiteral("a warning on standard error"));
        },
        15s))
        << qPrintable(text.value_or(QStringLiteral("(no console)")));
    // And the log has it too.
    QFile log(qEnvironmentVariable("XDG_STATE_HOME") + QStringLiteral("/tarvolin-launcher/service.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The line breaks on both sides require the message to stand on a line of its own, with
    // something in the log before it.
    EXPECT_TRUE(log.readAll().contains("\nhello from the service\n"));
}

TEST_F(RealLauncher, TheOptionShowsTheConsoleOnceTheAutomaticStartHasSettled) {
    const ProductFolder folder = talkativeProduct();
    // No entry is clicked in this test, so a console that appears can come from the stored option
    // alone.
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}, {keys::optionShowServiceConsole, 1}});
    ASSERT_TRUE(launcher.start());
    std::optional<QString> text;
    EXPECT_TRUE(waitFor(
        [&] {
            text = launcher.textIn(consoleTitle, consoleText);
            return text && text->contains(QStringLiteral("hello from the service"));
        },
        20s));
}

TEST_F(RealLauncher, ASecondLauncherExitsAndTheFirstShowsPreferences) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    // Preferences must be closed at this point, or finding it afterwards would not show that the
    // second launcher caused it.
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
    // Returns after the second process has ended. Status 0 means that handing over to the first
    // launcher counts as success.
    EXPECT_EQ(launcher.runSecond(), 0);
    EXPECT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 10s));
    EXPECT_EQ(launcher.process().state(), QProcess::Running);
}

/// Whether the process ignores the signal, as /proc tells.
bool ignores(pid_t pid, int sig) {
    // The file cannot be opened once the process is gone, and the answer is then false, the same
    // as for a process that does not ignore the signal.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The line holds a hexadecimal mask in which signal n has bit n - 1. For SIGPIPE, which is 13,
    // the mask 0000000000001000 shifted right by 12 leaves 1, so it is ignored. mid(7) skips the
    // seven characters of "SigIgn:".
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigIgn:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

// A broken pipe (a peer that went away while the launcher wrote to it) does not end the launcher; the
// service still starts with the default action for it.
TEST_F(RealLauncher, ABrokenPipeLeavesTheLauncherRunningAndTheServiceItsDefault) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    // For a first line "pid=4321" the part after the equals sign gives 4321. Text that is not a
    // number gives 0, which the next line stops, as /proc has no such process.
    const pid_t shell = test::firstLine(record()).section(u'=', 1).toInt(); // pid=…
    ASSERT_GT(shell, 0);
    // An ignored signal stays ignored across exec, so a launcher that ignores SIGPIPE has to
    // restore the default before it runs the service.
    EXPECT_FALSE(ignores(shell, SIGPIPE));
    ::kill(pid_t(launcher.pid()), SIGPIPE);
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Stop Service"))); // it still answers
    EXPECT_EQ(launcher.process().state(), QProcess::Running);
}

// An exit code of -1 stands for a run without an orderly end: one that did not start, crashed or
// ran out of time.
struct Finished {
    int exitCode = -1;
    QString output;
    QString error;
};

/// Runs the launcher binary with the arguments to its end.
Finished runLauncher(const QStringList& arguments, const QProcessEnvironment& environment) {
    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral(LAUNCHER_BINARY), arguments);
    if (!run.waitForFinished(30000)) {
        run.kill();
        // Waits for the killed process to be gone before the QProcess is destroyed.
        run.waitForFinished();
        return {};
    }
    // The exit code has a meaning only after a normal exit, so a crash is turned into -1 and
    // cannot be mistaken for a status of the launcher.
    return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
            QString::fromLocal8Bit(run.readAllStandardOutput()), QString::fromLocal8Bit(run.readAllStandardError())};
}

QStringList filesUnder(const QString& folder) {
    QStringList files;
    // Hidden and System bring in dot files as well as sockets and pipes, which a plain listing of
    // files would leave out.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Help and version need no display and no bus, start nothing, write nothing and reach no running
// launcher; a mistake is one line and status 2.
TEST_F(RealLauncher, HelpVersionAndMistakesAnswerAtOnceAndTouchNothing) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    // The automatic start is on as a trap: a launcher that did more than answer would start the
    // service and leave a record.
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}});
    const QByteArray settingsBefore = settingsText();
    QProcessEnvironment bare = QProcessEnvironment::systemEnvironment();
    // Without these variables an attempt to reach a display or the session bus has nowhere to go,
    // so an answer shows that none was needed.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        bare.remove(QLatin1String(name));
    // Taken after the settings are stored, so their file is part of the list. The list holds paths
    // and not contents, which is why the settings are also compared as text.
    const QStringList before = filesUnder(qEnvironmentVariable("TARVOLIN_TEST_ROOT"));

    const Finished help = runLauncher({QStringLiteral("--help")}, bare);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains(QStringLiteral("--start-service"))) << qPrintable(help.output);
    EXPECT_TRUE(help.error.isEmpty()) << qPrintable(help.error);
    const Finished version = runLauncher({QStringLiteral("--version")}, bare);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, QStringLiteral("Tarvolin Launcher 0.9.3\n"));
    // The option is misspelt on purpose. The whole error text is compared, so a second line of
    // output would fail the test.
    const Finished mistake = runLauncher({QStringLiteral("--versoin")}, bare);
    EXPECT_EQ(mistake.exitCode, 2);
    EXPECT_EQ(mistake.error,
              QStringLiteral("tarvolin-launcher: Unknown option 'versoin'. Try tarvolin-launcher --help.\n"));
    EXPECT_EQ(filesUnder(qEnvironmentVariable("TARVOLIN_TEST_ROOT")), before);
    EXPECT_FALSE(QFile::exists(record())); // no service started
    EXPECT_EQ(settingsText(), settingsBefore);

    // With a launcher running on the desktop: it is not asked for anything.
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 0}});
    // The automatic start is off now, so the entry reads "Start Service" from the beginning and
    // has to read the same after the three runs.
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--version")}), 0);
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--help")}), 0);
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--bogus")}), 2);
    QThread::msleep(700); // time for a request to show the window, were one made
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
}

// With no launcher running, an action starts the launcher, which then does it once its start-up is done.
TEST_F(RealLauncher, AnActionWithNoLauncherRunningStartsOneThatDoesIt) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    // The arguments take effect in start(), so they have to be set before it.
    launcher.setArguments({QStringLiteral("--start-service")});
    ASSERT_TRUE(launcher.start());
    EXPECT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    // The action starts a full launcher, but its windows stay closed: the folder is valid, so
    // there is no reason to show Preferences.
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
}

// Opened once, although the start-up opens the same client: the action does not open it again.
TEST_F(RealLauncher, OpenTarvolinWithNoLauncherRunningOpensItOnceAfterTheAutomaticStart) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    // Two reasons to open the same client meet here, the stored option and the argument given
    // below.
    store(folder.path(), {{keys::optionStartServiceOnLaunch, 1}, {keys::optionOpenTarvolinClient, 1}});
    launcher.setArguments({QStringLiteral("--open-tarvolin")});
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return !browsers.log().isEmpty(); }, 20s));
    QThread::msleep(1500); // time for a second opening, were there one
    // The whole list is compared, so a second opening of the same address would make it two
    // entries long and fail.
    EXPECT_EQ(browsers.log().filter(QStringLiteral("arg ")),
              QStringList{QStringLiteral("arg http://127.0.0.1:8765/tarvolin/")});
}

// The desktop entry's actions: a second launcher hands them to the running one over the bus.
TEST_F(RealLauncher, ActionOptionsAreCarriedOutByTheRunningLauncher) {
    // The session bus address comes along with the system environment. The display has to be added
    // by hand, as runLauncher knows nothing of the desktop.
    QProcessEnvironment onTheDesktop = QProcessEnvironment::systemEnvironment();
    onTheDesktop.insert(QStringLiteral("DISPLAY"), desktop.display());
    onTheDesktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    EXPECT_EQ(runLauncher({QStringLiteral("--stop-service")}, onTheDesktop).exitCode, 0); // none runs: nothing to stop
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    store(folder.path());
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--start-service")}), 0);
    // The service has to be seen running before the next action, because opening the client is
    // refused while it is stopped.
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Stop Service")));
    EXPECT_TRUE(waitFor([&] { return QFile::exists(record()); }, 15s));
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--open-tarvolin")}), 0);
    EXPECT_TRUE(
        waitFor([&] { return browsers.log().contains(QStringLiteral("arg http://127.0.0.1:8765/tarvolin/")); }));
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--stop-service")}), 0);
    EXPECT_TRUE(serviceEntryReads(QStringLiteral("Start Service")));
    // Status 1 marks an action that was understood but refused, apart from the 2 that a mistaken
    // option gives.
    EXPECT_EQ(launcher.runSecond({QStringLiteral("--open-tarvolin")}), 1); // refused: the service is stopped
    // A second launcher without arguments brings up Preferences in the first one. With an action,
    // the first carries out the action and leaves the window closed.
    EXPECT_FALSE(launcher.windowShowing(QStringLiteral("Preferences")));
    EXPECT_EQ(launcher.process().state(), QProcess::Running);
}

} // namespace
} // namespace tarvolin
