/*
 * Drives AppDelegate from start-up to quit, with recorded dialogs and workspace but real service
 * processes run from scripts in a product folder. A test first stores a folder and options in
 * delegate.prefs, then calls launch(), which goes through awakeFromNib and
 * applicationDidFinishLaunching and waits for launchFinished. What happened is read from the
 * recorders, the service's state, the controls and the menu entries. Settings have to be stored
 * before the launch, because that is when they are read.
 */
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/ProcessGroup.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"
#include "ui/ConsoleWindow.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::ProductFolder;
using Opened = test::RecordingWorkspace::Opened;

const QByteArray properties = "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n"
                              "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n";

class Lifecycle : public testing::Test {
protected:
    void SetUp() override {
        // The record goes to the test's own scratch folder, and the variable is set before a
        // service can start and inherit it.
        qputenv("TARVOLIN_TEST_RECORD", scratch.filePath(QStringLiteral("record")).toLocal8Bit());
        // Firefox is the one browser the desktop reports, so its entry is enabled in the list
        // while Chrome's is not.
        workspace.handlers = QStringList{QStringLiteral("org.mozilla.firefox")};
    }
    // Runs after a failed ASSERT too, so a service started by the test is stopped either way. Some
    // tests have called it themselves by then, so a second call has to be harmless.
    void TearDown() override { delegate.applicationWillTerminate(); }

    void storeOptions(std::initializer_list<std::pair<SettingKey, int>> options) {
        for (const auto& [key, value] : options)
            delegate.prefs.setInteger(value, key);
    }
    /// Runs the start-up as the platform does, and waits until it has done everything it does once.
    void launch() {
        // The spy has to exist before the start-up calls: without a service to wait for,
        // launchFinished is emitted inside applicationDidFinishLaunching. wait() looks for a
        // further emission, so it is skipped when one has already been caught; otherwise it would
        // run into its ten seconds.
        QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching();
        if (finished.isEmpty())
            ASSERT_TRUE(finished.wait(10000));
    }
    bool windowShownAsNoTrayHost() const {
        // Without a tray (as offscreen) the window stays up: its menu bar is the way to the commands.
        return delegate.window->isVisible() == !QSystemTrayIcon::isSystemTrayAvailable();
    }

    // Declared ahead of the delegate, so the folder is removed after the delegate has been
    // destroyed.
    QTemporaryDir scratch;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

// Nothing is stored here, which is what makes it a first run. The single warning comes from the
// missing folder, and without a folder there is no properties file to take an address from.
TEST_F(Lifecycle, FirstRunWarnsOnceShowsPreferencesAndStartsNothing) {
    launch();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Please select your Halvex Tarvolin program folder."));
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin program folder."));
    EXPECT_TRUE(delegate.window->isVisible());
    EXPECT_TRUE(delegate.window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_FALSE(delegate.prefs.URLForKey(keys::tarvolinUrl));
    // isVisibleTo asks whether the box would show if the window did, so the answer does not depend
    // on the window being on screen.
    EXPECT_TRUE(delegate.optionShowServiceConsole->isVisibleTo(delegate.window));
    EXPECT_EQ(delegate.optionShowServiceConsole->text(),
              QStringLiteral("Show the service console when the service starts"));
    EXPECT_EQ(delegate.consoleWindow(), nullptr) << "nothing of the console is built at start";
    EXPECT_EQ(delegate.aboutText->text(), delegate.appAbout);
    ASSERT_EQ(delegate.optionClientBrowser->count(), 4);
    EXPECT_EQ(delegate.optionClientBrowser->currentText(), QStringLiteral("Default browser"));
}

TEST_F(Lifecycle, AStoredInvalidFolderGivesOnlyTheFolderWarningWithTheOptionsRestored) {
    // The script is left out but the properties are there, so the missing address at the end shows
    // that a folder failing the check is not read for addresses.
    ProductFolder folder({QString(), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    // Starting on launch is switched on so that the Unlaunched state below is due to the folder
    // and not to the option.
    storeOptions({{keys::optionStartServiceOnLaunch, 1}, {keys::optionOpenTarvolinClient, 1}});
    delegate.prefs.setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    launch();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("The runTarvolin.command script could not be found in ") + folder.path() + u'.');
    EXPECT_EQ(delegate.BasePath->text(), folder.path());
    EXPECT_TRUE(option::selected(delegate.optionStartServiceOnLaunch));
    EXPECT_TRUE(option::selected(delegate.optionOpenTarvolinClient));
    EXPECT_EQ(delegate.optionClientBrowser->currentText(), QStringLiteral("Firefox"));
    EXPECT_TRUE(delegate.window->isVisible());
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_FALSE(delegate.prefs.URLForKey(keys::tarvolinUrl));
}

TEST_F(Lifecycle, WithoutStartOnLaunchTheAddressesAreReadAndNothingElseHappens) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, true});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    // The clients are chosen but starting the service is not, so an empty list of opened addresses
    // shows that the client options have no effect by themselves.
    storeOptions(
        {{keys::optionOpenTarvolinClient, 1}, {keys::optionOpenRunnerClient, 1}, {keys::optionOpenSchedulerClient, 1}});
    QElapsedTimer timer;
    timer.start();
    // launch() is not used because it would hide a wait. Here the signal must already have been
    // caught when applicationDidFinishLaunching returns, with no event loop run in between.
    QSignalSpy finished(&delegate, &AppDelegate::launchFinished);
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(finished.size(), 1); // no wait at all
    EXPECT_LT(timer.elapsed(), 2000);
    EXPECT_TRUE(dialogs.alerts.empty());
    EXPECT_TRUE(windowShownAsNoTrayHost());
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinUrl), QStringLiteral("http://127.0.0.1:8765/tarvolin/"));
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    EXPECT_TRUE(workspace.opened.empty());
}

TEST_F(Lifecycle, StartOnLaunchOpensTheChosenClientsOnceTheServiceHasSettled) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false}); // no Runner client
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    storeOptions({{keys::optionStartServiceOnLaunch, 1},
                  {keys::optionStartServiceInDebugMode, 1},
                  {keys::optionShowServiceConsole, 1},
                  {keys::optionOpenTarvolinClient, 1},
                  {keys::optionOpenRunnerClient, 1},
                  {keys::optionOpenSchedulerClient, 1}});
    delegate.prefs.setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    QElapsedTimer timer;
    timer.start();
    launch();
    // settleDelay keeps its default in this test, so the launch may not finish before the delay
    // has passed. The tests that set it to 0ms skip this wait.
    EXPECT_GE(timer.elapsed(), 2900);
    ASSERT_TRUE(delegate.tarvolinService->isRunning());
    // The script is handed to bash as an argument, and the debug option adds the last word.
    EXPECT_EQ(test::commandLine(delegate.tarvolinService->processId()),
              (QStringList{QStringLiteral("/bin/bash"), folder.path() + QStringLiteral("/runTarvolin.command"),
                           QStringLiteral("debug")}));
    // Three clients are chosen but two open, as the folder has no Runner page. Comparing whole
    // vectors also fixes the order, main client before scheduler, and rules out a second opening.
    EXPECT_EQ(workspace.opened,
              (std::vector<Opened>{
                  {QStringLiteral("org.mozilla.firefox"), QStringLiteral("http://127.0.0.1:8765/tarvolin/")},
                  {QStringLiteral("org.mozilla.firefox"), QStringLiteral("http://127.0.0.1:8765/scheduler/")}}));
    EXPECT_FALSE(delegate.optionOpenRunnerClient->isVisibleTo(delegate.window));
    EXPECT_FALSE(delegate.optionOpenRunnerClient->isEnabled());
    EXPECT_TRUE(delegate.menuItemRunner.isHidden());
    EXPECT_TRUE(delegate.optionShowServiceConsole->isChecked());
    // The assertion stops the test on a null pointer, since the next line goes through it.
    ASSERT_NE(delegate.consoleWindow(), nullptr) << "the option shows the console once the service has settled";
    EXPECT_TRUE(delegate.consoleWindow()->isVisible());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(Lifecycle, ClientsThatCannotBeOpenedAtStartAreToldOneByOneAndTheServiceRuns) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    storeOptions({{keys::optionStartServiceOnLaunch, 1},
                  {keys::optionOpenTarvolinClient, 1},
                  {keys::optionOpenSchedulerClient, 1}});
    // Both this and the failure have to be set before launch(), which uses them on its way.
    delegate.settleDelay = 0ms;
    workspace.failure = OpenFailure{OpenFailure::Reason::NoBrowser, QString()};
    launch();
    EXPECT_TRUE(delegate.tarvolinService->isRunning());
    // The recorder notes the attempt even when it answers with a failure, so two failed openings
    // still count as two. The first failure does not keep the second client from being tried.
    EXPECT_EQ(workspace.opened.size(), 2u);
    ASSERT_EQ(dialogs.notices.size(), 2u);
    // The space after the address is part of the comparison, so a longer address with the same
    // beginning would not pass.
    EXPECT_TRUE(dialogs.notices[0].description->startsWith(QStringLiteral("http://127.0.0.1:8765/tarvolin/ ")));
    EXPECT_TRUE(dialogs.notices[1].description->startsWith(QStringLiteral("http://127.0.0.1:8765/scheduler/ ")));
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(Lifecycle, TheRunnerOpensAtStartWhenItsClientIsInstalled) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, true});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    storeOptions({{keys::optionStartServiceOnLaunch, 1}, {keys::optionOpenRunnerClient, 1}});
    launch();
    // No browser is stored, so the application id is empty, which means the default handler. The
    // Runner's address is expected although the properties have no entry for it.
    EXPECT_EQ(workspace.opened, (std::vector<Opened>{{QString(), QStringLiteral("http://127.0.0.1:8765/runner/")}}));
    EXPECT_TRUE(delegate.menuItemRunner.isEnabled());
}

TEST_F(Lifecycle, AServiceThatEndsWithinTheSettleDelayOpensNothing) {
    // The script ends by itself while the delay is still running. The clients are therefore
    // decided on by the service's state after the delay, not by the start having succeeded.
    ProductFolder folder({QStringLiteral("exit-now.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    storeOptions({{keys::optionStartServiceOnLaunch, 1}, {keys::optionOpenTarvolinClient, 1}});
    launch();
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(dialogs.alerts.empty());
    // The title has gone back without a call to stopService, so the delegate noticed the end
    // itself.
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Start Service"));
}

TEST_F(Lifecycle, RunnerControlsFollowThePageAndTheService) {
    struct Case {
        bool installed;
        bool running;
    };
    // All four combinations are tried because the controls follow different rules. With the page
    // installed and the service stopped, the menu entry is shown but disabled; with the page
    // missing it is hidden, whatever the service does.
    for (const Case c : {Case{true, false}, Case{true, true}, Case{false, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << ", running " << c.running);
        ProductFolder folder({QStringLiteral("record.sh"), properties, c.installed});
        delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
        if (c.running)
            delegate.startService(&delegate);
        // isVisible() is true only when the ancestors are visible as well, so the window has to be
        // shown before the option is looked at.
        delegate.window->show();
        // Read after the start, so the menu entry is set with the service's state already in
        // place.
        EXPECT_TRUE(delegate.readPreferences());
        EXPECT_EQ(delegate.optionOpenRunnerClient->isVisible(), c.installed);
        EXPECT_EQ(delegate.optionOpenRunnerClient->isEnabled(), c.installed);
        EXPECT_EQ(delegate.menuItemRunner.isHidden(), !c.installed);
        EXPECT_EQ(delegate.menuItemRunner.isEnabled(), c.installed && c.running);
        // The delegate is shared by the four cases, so a service started in one is stopped before
        // the next folder is made.
        delegate.stopService(&delegate);
    }
    EXPECT_TRUE(workspace.opened.empty());
}

TEST_F(Lifecycle, AStoredBrowserThatIsNoLongerInstalledIsSelectedAllTheSame) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.prefs.setValue(QStringLiteral("Chrome"), keys::optionClientBrowser);
    launch();
    EXPECT_EQ(delegate.optionClientBrowser->currentText(), QStringLiteral("Chrome"));
    auto* model = qobject_cast<QStandardItemModel*>(delegate.optionClientBrowser->model());
    // Being disabled keeps a person from picking the item, but code can still make it current.
    // That is how the stored choice stays on display.
    EXPECT_FALSE(model->item(delegate.optionClientBrowser->currentIndex())->isEnabled());
}

// A title stored where Safari exists keeps its meaning here: it names a browser this system cannot
// have, so none is selected, the default browser serves, and the stored choice stays as it was.
TEST_F(Lifecycle, AStoredBrowserOfAnotherSystemSelectsTheDefaultAndStaysStored) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.prefs.setValue(QStringLiteral("Safari"), keys::optionClientBrowser);
    launch();
    EXPECT_EQ(delegate.optionClientBrowser->findText(QStringLiteral("Safari")), -1);
    EXPECT_EQ(delegate.optionClientBrowser->currentIndex(), defaultBrowserItem);
    EXPECT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Safari"));
    delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/tarvolin/"), keys::tarvolinUrl);
    delegate.openBrowser(QStringLiteral("http://127.0.0.1:8765/tarvolin/"));
    // back() on an empty vector is undefined, so the test stops here if nothing was opened.
    ASSERT_FALSE(workspace.opened.empty());
    EXPECT_EQ(workspace.opened.back().applicationId, QString()); // the default handler
}

TEST_F(Lifecycle, TheDesktopIsAskedForBrowsersOnceTheWindowFirstShows) {
    ProductFolder folder({QStringLiteral("record.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.awakeFromNib();
    delegate.window->hide();
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(workspace.handlerQueries, 0); // hidden in the tray: nobody looks at the list yet
    } else {
        delegate.applicationDidFinishLaunching(); // no tray: the window shows at once
    }
    // The window is shown, hidden and shown again, yet one query is expected in all. On a desktop
    // without a tray that query has already been made by the start-up, and these two calls add
    // none.
    delegate.Preferences(&delegate);
    delegate.window->hide();
    delegate.Preferences(&delegate);
    EXPECT_EQ(workspace.handlerQueries, 1);
    auto* model = qobject_cast<QStandardItemModel*>(delegate.optionClientBrowser->model());
    // findText gives -1 for an unknown title and the model then returns null, so this helper is
    // for titles known to be in the list.
    const auto item = [&](const char* title) {
        return model->item(delegate.optionClientBrowser->findText(QString::fromLatin1(title)));
    };
    EXPECT_TRUE(item("Firefox")->isEnabled()); // registered
    EXPECT_FALSE(item("Chrome")->isEnabled()); // not
}

TEST_F(Lifecycle, TheHomePageReadsAsALink) {
    launch();
    EXPECT_EQ(delegate.homePage->text(), delegate.homePageUrl);
    EXPECT_EQ(delegate.homePage->font().pointSizeF(), 13.0);
    EXPECT_TRUE(delegate.homePage->font().underline());
    EXPECT_EQ(delegate.homePage->palette().color(QPalette::ButtonText), QColor(0, 0, 255));
    EXPECT_TRUE(delegate.homePage->isFlat());
}

TEST_F(Lifecycle, QuitStopsARunningServiceBeforeItReturns) {
    ProductFolder folder({QStringLiteral("family.sh"), properties, false});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.startService(&delegate);
    // Taken while the service runs, because it is needed after the service has gone: the shell's
    // process id also names the group whose members are counted.
    const pid_t shell = delegate.tarvolinService->processId();
    // The quit must meet the whole family. Stopping before the programs and the watchdog are up
    // would leave most of the group untested.
    ASSERT_TRUE(
        test::waitFor([&] { return procgroup::liveMembers(shell).size() == 4; })); // shell, two programs, watchdog
    delegate.applicationWillTerminate();
    // There is no waiting here: the group has to be empty by the time applicationWillTerminate
    // returns.
    EXPECT_TRUE(procgroup::liveMembers(shell).empty());
    delegate.applicationWillTerminate(); // nothing runs: nothing is signalled, nothing waits
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Start Service"));
}

} // namespace
} // namespace tarvolin
