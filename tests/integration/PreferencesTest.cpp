/*
 * Exercises the preferences window, the folder chooser and the tray menu through the delegate's
 * own controls, and compares what they show with what delegate.prefs holds. The two can differ:
 * clicking a box or activating a list item stores a value, while setting a control from code only
 * shows it, and a value written to the store reaches the controls when readPreferences or
 * Preferences is called. Many tests put the two out of step on purpose to see which side a call
 * changes. The notice test at the end uses the real QtDialogs in place of the recorder.
 */
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/QtDialogs.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"
#include "ui/PreferencesWindow.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using test::ProductFolder;

// Sets up the window without applicationDidFinishLaunching, so no first-run warning is waiting in
// dialogs.alerts when a test begins. The browser list, which the start-up would fill, is filled by
// hand, and the window is shown because visibility and key presses depend on it.
class Preferences : public testing::Test {
protected:
    void SetUp() override {
        qputenv("TARVOLIN_TEST_RECORD", scratch.filePath(QStringLiteral("record")).toLocal8Bit());
        delegate.awakeFromNib();
        delegate.fillBrowserPopup();
        delegate.window->show();
    }
    // Stops a service that a test has started, also when an assertion ended the test early.
    void TearDown() override { delegate.applicationWillTerminate(); }

    // Comes before the delegate, so it is destroyed after it.
    QTemporaryDir scratch;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(Preferences, EachCheckboxStoresItsOwnStateUnderItsOwnKeyAtOnce) {
    // The pairs tie each control to the key it should write; a handler wired to a neighbour's key
    // fails in the inner loop.
    const std::pair<QCheckBox*, SettingKey> boxes[] = {
        {delegate.optionStartServiceOnLaunch, keys::optionStartServiceOnLaunch},
        {delegate.optionStartServiceInDebugMode, keys::optionStartServiceInDebugMode},
        {delegate.optionShowServiceConsole, keys::optionShowServiceConsole},
        {delegate.optionRestartService, keys::optionRestartService},
        {delegate.optionOpenTarvolinClient, keys::optionOpenTarvolinClient},
        {delegate.optionOpenRunnerClient, keys::optionOpenRunnerClient},
        {delegate.optionOpenSchedulerClient, keys::optionOpenSchedulerClient},
    };
    for (const auto& [box, key] : boxes) {
        SCOPED_TRACE(key.name);
        // click() behaves as a person's click and reaches the handler, unlike option::setState,
        // which changes the box without storing anything.
        box->click();
        // Compared as text to fix the stored form: a bool would read as "true" here.
        EXPECT_EQ(delegate.prefs.valueForKey(key).toString(), QStringLiteral("1"));
        // A key that was never written reads as 0, and the boxes already tried are back at 0, so
        // every other key must give 0 whatever the position in the list.
        for (const auto& [other, otherKey] : boxes)
            if (other != box)
                EXPECT_EQ(delegate.prefs.integerForKey(otherKey), 0) << otherKey.name;
        box->click(); // on and off again: the last change wins
        // An absent value would give an empty text, so "0" shows that switching off stores a zero
        // and does not remove the key.
        EXPECT_EQ(delegate.prefs.valueForKey(key).toString(), QStringLiteral("0"));
    }
    // A handler stores the state of its own control, whoever sent it.
    option::setState(delegate.optionStartServiceInDebugMode, 1);
    // The debug box is on and the scheduler box, passed as sender, is off. A handler that read its
    // sender would store 0 under the debug key.
    delegate.buttonStartServiceInDebugMode(delegate.optionOpenSchedulerClient);
    EXPECT_EQ(delegate.prefs.integerForKey(keys::optionStartServiceInDebugMode), 1);
}

TEST_F(Preferences, RestoringTheOptionsWritesNothingBack) {
    ProductFolder folder;
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.prefs.setInteger(1, keys::optionOpenSchedulerClient);
    delegate.prefs.setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    // The box now disagrees with the store. Reading the preferences has to settle this in favour
    // of the store: the box goes off and the key stays at 0.
    option::setState(delegate.optionOpenTarvolinClient, 1); // shown, but never stored
    // Refilling moves the list to the default browser, and readPreferences then has to bring
    // Firefox back from the store. Neither move may write.
    delegate.fillBrowserPopup();
    EXPECT_TRUE(delegate.readPreferences());
    EXPECT_EQ(delegate.prefs.integerForKey(keys::optionOpenTarvolinClient), 0);
    EXPECT_FALSE(option::selected(delegate.optionOpenTarvolinClient));
    EXPECT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Firefox"));
}

TEST_F(Preferences, TheBrowserChoiceIsStoredByTitleAndNoChoiceRemovesIt) {
    const int firefox = delegate.optionClientBrowser->findText(QStringLiteral("Firefox"));
    // setCurrentIndex does not emit activated(), so the signal is sent by hand once the item is
    // current, in the order a person's choice would bring.
    delegate.optionClientBrowser->setCurrentIndex(firefox);
    emit delegate.optionClientBrowser->activated(firefox); // as a person's choice in the list
    EXPECT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Firefox"));
    delegate.optionClientBrowser->setCurrentIndex(-1);
    // With no current item there is no title to store. The handler must then remove the key, hence
    // isValid() in place of a comparison with an empty text.
    delegate.popupClientBrowser(delegate.optionClientBrowser);
    EXPECT_FALSE(delegate.prefs.valueForKey(keys::optionClientBrowser).isValid());
}

TEST_F(Preferences, ChoosingTheDefaultBrowserRemovesTheStoredOneAndTheNextRunReadsAsAFirstRun) {
    ProductFolder folder;
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    const int firefox = delegate.optionClientBrowser->findText(QStringLiteral("Firefox"));
    delegate.optionClientBrowser->setCurrentIndex(firefox);
    emit delegate.optionClientBrowser->activated(firefox);
    ASSERT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Firefox"));

    // Fixes what item 0 is before the test chooses it by number.
    ASSERT_EQ(delegate.optionClientBrowser->itemText(0), QStringLiteral("Default browser"));
    delegate.optionClientBrowser->setCurrentIndex(0);
    emit delegate.optionClientBrowser->activated(0);
    EXPECT_FALSE(delegate.prefs.valueForKey(keys::optionClientBrowser).isValid());
#ifdef Q_OS_MACOS
    // The defaults daemon keeps the store: asked afresh, it has no such key either.
    EXPECT_FALSE(
        QSettings(QSettings::NativeFormat, QSettings::UserScope, Prefs::storeOrganisation(), Prefs::storeApplication())
            .contains(QStringLiteral("optionClientBrowser")));
#else
    // Read straight after the choice with no event loop in between, so the removal must already
    // have reached the disk and not just the settings in memory.
    QFile settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_FALSE(settings.readAll().contains("optionClientBrowser"));
#endif

    // The next run restores the default browser and opens with it, as a first run does.
    test::RecordingWorkspace nextWorkspace;
    // The second delegate reads the same store as the first, which makes it the next run. Its own
    // workspace keeps its openings apart from those of the fixture's delegate.
    AppDelegate next(dialogs, nextWorkspace);
    next.fillBrowserPopup();
    EXPECT_TRUE(next.readPreferences());
    EXPECT_EQ(next.optionClientBrowser->currentText(), QStringLiteral("Default browser"));
    next.prefs.setURL(QStringLiteral("http://h/tarvolin"), keys::tarvolinUrl);
    next.openTarvolin(&next);
    // The empty application id is the default handler, the same result as when no browser was ever
    // stored.
    EXPECT_EQ(nextWorkspace.opened, (std::vector<test::RecordingWorkspace::Opened>{{QString(), "http://h/tarvolin"}}));
}

TEST_F(Preferences, FillingTheBrowserListOrRestoringItStoresNothing) {
    // Filling the list moves its current item away from the stored Chrome. A handler tied to
    // changes of the current item would overwrite the store at that point.
    delegate.prefs.setValue(QStringLiteral("Chrome"), keys::optionClientBrowser);
    delegate.fillBrowserPopup(); // selects the default browser; only a person's choice is stored
    EXPECT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Chrome"));
}

// The folder's line edit is made only as the window first shows (a line edit loads the fonts as it is
// built), and is then the field itself: its text, its label, its place in the Tab order and its
// accessible.
TEST(FolderField, IsMadeAsTheWindowFirstShowsAndIsThenTheFieldItself) {
    // A plain TEST, because the Preferences fixture shows the window in its set-up and the state
    // before the first showing would be lost.
    ProductFolder folder;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
    delegate.awakeFromNib();
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    ASSERT_TRUE(delegate.readPreferences());
    // The text is available before the line edit exists, so BasePath keeps it and hands it to the
    // edit later.
    EXPECT_EQ(delegate.BasePath->text(), folder.path());
    QTest::qWait(50); // Qt polishes a new window, hidden too, once the event loop runs
    // findChildren searches the whole tree of the window, so a line edit nested in an inner widget
    // would be found too.
    EXPECT_TRUE(delegate.window->findChildren<QLineEdit*>().isEmpty());

    delegate.window->show();
    QLineEdit* edit = delegate.BasePath->edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), folder.path());
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_TRUE(edit->isVisible());
    // From here on the edit is what is seen; BasePath still answers for the text but is not shown.
    EXPECT_FALSE(delegate.BasePath->isVisible());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_TRUE(accessible->state().readOnly);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Tarvolin program folder"));
    // Each relation is a pair of the other widget's interface and the kind of relation. A screen
    // reader finds the visible label this way, so exactly one is expected and it has to carry the
    // same words as the edit's own name.
    const auto labels = accessible->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.constFirst().first->text(QAccessible::Name), QStringLiteral("Tarvolin program folder"));

    // Tab goes from the edit to the chooser and back; the placeholder never holds the focus.
    QApplication::setActiveWindow(delegate.window);
    // Focus goes to a widget only in the active window, so the window is activated first.
    edit->setFocus();
    EXPECT_FALSE(delegate.BasePath->hasFocus());
    // The chooser must follow the edit directly in the chain. Were BasePath between them, Tab
    // could stop at a widget nobody sees.
    EXPECT_EQ(edit->nextInFocusChain(), delegate.BasePathSelector.data());
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_TRUE(delegate.BasePathSelector->hasFocus());
    QTest::keyClick(delegate.BasePathSelector, Qt::Key_Backtab);
    EXPECT_TRUE(edit->hasFocus());

    // What the chooser sets later reaches the edit.
    delegate.BasePath->setText(QStringLiteral("/srv/elsewhere"));
    EXPECT_EQ(edit->text(), QStringLiteral("/srv/elsewhere"));
    // There is no fixture here to do this after the test.
    delegate.applicationWillTerminate();
}

TEST_F(Preferences, ThePathFieldIsNotAWayToChangeTheFolder) {
    ProductFolder folder;
    // Nothing rereads the preferences after this line, so the field stays empty while the store
    // has a path. That makes both directions visible: typed text would fill the field, and an
    // action that stored the field's text would wipe the path.
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    // The field shows the folder and cannot be edited; its own action does nothing.
    EXPECT_TRUE(delegate.BasePath->isReadOnly());
    QLineEdit* edit = delegate.BasePath->edit();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    QTest::keyClicks(edit, QStringLiteral("/somewhere/else"));
    QTest::keyClick(edit, Qt::Key_Return);
    // Called directly as well, so the outcome does not depend on whether the Return key triggers
    // it in a read-only edit.
    delegate.BasePathAction(delegate.BasePath);
    EXPECT_TRUE(delegate.BasePath->text().isEmpty());
    EXPECT_TRUE(edit->text().isEmpty());
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinBasePath), folder.path());
}

TEST_F(Preferences, PreferencesWithoutAFolderWarnsAndThenShowsTheWindow) {
    // The set-up has already shown the window; hidden first, it can only be visible at the end
    // because Preferences showed it.
    delegate.window->hide();
    delegate.Preferences(delegate.menuItemPrefs.qaction());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Please select your Halvex Tarvolin program folder."));
    EXPECT_TRUE(delegate.window->isVisible());
}

TEST_F(Preferences, ClosingTheWindowOnlyHidesIt) {
    // A QPointer turns null when its widget is deleted, so a window that is destroyed on closing
    // would be caught by the assertion below.
    QPointer<QWidget> window = delegate.window;
    EXPECT_TRUE(window->close());
    // Lets anything that close() has queued run before the window is looked at.
    QCoreApplication::processEvents();
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->isVisible());
    delegate.Preferences(&delegate); // the same window comes back
    EXPECT_EQ(delegate.window, window);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(Preferences, PreferencesRereadsTheStoredOptionsAndStartsNothing) {
    ProductFolder folder({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://h/tarvolin\n"), true});
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.startService(&delegate);
    const pid_t pid = delegate.tarvolinService->processId();
    // Put out of step by hand, as are the two options written straight to the store below. Only a
    // reread can set the entry and the boxes right again.
    delegate.menuItemRunner.setEnabled(false);
    delegate.prefs.setInteger(1, keys::optionOpenTarvolinClient);
    delegate.prefs.setInteger(1, keys::optionRestartService);
    delegate.Preferences(delegate.menuItemPrefs.qaction());
    EXPECT_TRUE(option::selected(delegate.optionOpenTarvolinClient));
    EXPECT_TRUE(option::selected(delegate.optionRestartService));
    EXPECT_TRUE(delegate.menuItemRunner.isEnabled());
    // The same process id means the service was neither stopped nor started anew, even with the
    // restart option now on.
    EXPECT_EQ(delegate.tarvolinService->processId(), pid);
    EXPECT_TRUE(workspace.opened.empty());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(Preferences, GivenTheWholeScreenTheControlsStayTogetherAtTheTop) {
    // The desktop adds the application's name: "Preferences — Tarvolin Launcher".
    EXPECT_EQ(delegate.window->windowTitle(), QStringLiteral("Preferences"));
    const int width = delegate.window->sizeHint().width();
    auto controlsAt = [&](int height) {
        delegate.window->resize(width, height);
        delegate.window->layout()->activate();
        // geometry() is relative to the parent widget, so the position of the window on the screen
        // plays no part in the comparison.
        return std::pair{delegate.optionOpenSchedulerClient->geometry(), delegate.homePage->geometry()};
    };
    const auto natural = controlsAt(delegate.window->sizeHint().height());
    const auto tall = controlsAt(2000); // a tiling window manager hands it the whole screen
    EXPECT_EQ(tall, natural);
    EXPECT_LT(tall.second.bottom(), 1000);
}

// The same set-up under its own suite name, so the window is already on screen when the chooser is
// used.
class FolderChooser : public Preferences {};

TEST_F(FolderChooser, CancelChangesNothing) {
    ProductFolder before;
    delegate.prefs.setValue(before.path(), keys::tarvolinBasePath);
    // Set by hand because a stored path does not reach the field until the preferences are read.
    delegate.BasePath->setText(before.path());
    // No answer has been queued in folderAnswers, which the recorder treats as Cancel. One dialog
    // is therefore counted and no warning follows.
    delegate.BasePathSelector->click();
    EXPECT_EQ(dialogs.folderDialogs, 1);
    EXPECT_EQ(delegate.BasePath->text(), before.path());
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinBasePath), before.path());
    EXPECT_TRUE(dialogs.alerts.empty());
}

// The chooser opens in the stored folder while it is there, else at home; never in the launcher's
// working folder. An invalid choice brings it back where it first opened.
TEST_F(FolderChooser, OpensInTheStoredFolderWhileItIsThereElseAtHome) {
    ProductFolder stored;
    QTemporaryDir aFile;
    const QString filePath = aFile.filePath(QStringLiteral("plain-file"));
    // Opening for writing creates the file, and the temporary QFile closes it at the end of the
    // statement.
    QFile(filePath).open(QIODevice::WriteOnly);
    // The absent value and the empty text are separate rows: the first means no key, the second a
    // key that names no folder. Both have to lead to the home folder.
    const struct {
        const char* what;
        std::optional<QString> stored;
        QString expected;
    } cases[] = {
        {"nothing stored", std::nullopt, QDir::homePath()},
        {"an existing folder", stored.path(), stored.path()},
        {"a folder that is gone", stored.path() + QStringLiteral("/gone"), QDir::homePath()},
        {"a file, not a folder", filePath, QDir::homePath()},
        {"an empty text", QString(), QDir::homePath()},
    };
    // If the two were the same folder, a chooser that opened in the working folder would pass
    // unnoticed.
    ASSERT_NE(QDir::currentPath(), QDir::homePath());
    for (const auto& c : cases) {
        delegate.prefs.setValue(c.stored, keys::tarvolinBasePath);
        dialogs.startFolders.clear();
        ProductFolder invalid({QString(), QByteArray("x=y\n"), false});
        // The first answer is refused and brings the dialog back, and the second cancels it. This
        // gives two start folders for each row, and since the invalid path differs from both
        // expected values, a dialog reopening there would show.
        dialogs.folderAnswers = {invalid.path(), std::nullopt};
        delegate.setTarvolinBasePath();
        EXPECT_EQ(dialogs.startFolders, QStringList({c.expected, c.expected})) << c.what;
    }
}

TEST_F(FolderChooser, AnInvalidFolderIsRefusedAndTheDialogComesBack) {
    ProductFolder invalid({QString(), QByteArray("x=y\n"), false});
    ProductFolder valid({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://valid/tarvolin\n"), true});
    // Answers are used in order, one for each dialog, so a single call to setTarvolinBasePath goes
    // through both.
    dialogs.folderAnswers = {invalid.path(), valid.path()};
    delegate.setTarvolinBasePath();
    EXPECT_EQ(dialogs.folderDialogs, 2);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("The runTarvolin.command script could not be found in ") + invalid.path() + u'.');
    // The field, the stored path, the address and the Runner controls must all come from the valid
    // folder; the refused one leaves nothing but its warning.
    EXPECT_EQ(delegate.BasePath->text(), valid.path());
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinBasePath), valid.path());
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinUrl), QStringLiteral("http://valid/tarvolin"));
    EXPECT_TRUE(delegate.optionOpenRunnerClient->isVisible());
    EXPECT_TRUE(delegate.optionOpenRunnerClient->isEnabled());
    EXPECT_FALSE(delegate.menuItemRunner.isHidden());
    EXPECT_FALSE(delegate.menuItemRunner.isEnabled()); // the service is not running
}

TEST_F(FolderChooser, AnInvalidFolderThenCancelStoresNothing) {
    // This folder has the script but no properties file, so it is refused with the other of the
    // two warnings.
    ProductFolder invalid({QStringLiteral("record.sh"), std::nullopt, false});
    // Shown but not stored, so a path written to the store and one written to the field can be
    // told apart after the cancel.
    delegate.BasePath->setText(QStringLiteral("/former/path"));
    // One answer for two dialogs: the second finds the queue empty and is cancelled.
    dialogs.folderAnswers = {invalid.path()};
    delegate.setTarvolinBasePath();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Please select a valid Halvex Tarvolin program folder."));
    EXPECT_FALSE(delegate.prefs.stringForKey(keys::tarvolinBasePath));
    EXPECT_EQ(delegate.BasePath->text(), QStringLiteral("/former/path"));
}

TEST_F(FolderChooser, ChoosingTheSameFolderAgainTakesUpEditsToItsProperties) {
    ProductFolder folder({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://one/tarvolin\n"), false});
    dialogs.folderAnswers = {folder.path()};
    delegate.setTarvolinBasePath();
    folder.write(QStringLiteral("/config/tarvolin.properties"), "MAIN_URL=http://two/tarvolin\n");
    // Queued again because the first call has used up its answer.
    dialogs.folderAnswers = {folder.path()};
    delegate.setTarvolinBasePath();
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinUrl), QStringLiteral("http://two/tarvolin"));
}

TEST_F(FolderChooser, RunnerControlsFollowTheNewFolderAndAServiceKeepsRunning) {
    ProductFolder first({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://h/tarvolin\n"), false});
    ProductFolder withRunner({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://h/tarvolin\n"), true});
    delegate.prefs.setValue(first.path(), keys::tarvolinBasePath);
    delegate.startService(&delegate);
    const pid_t pid = delegate.tarvolinService->processId();
    // Set in the box but not in the store. readPreferences would switch it off again, so finding
    // it still on below shows that choosing a folder does not reread the options.
    option::setState(delegate.optionOpenRunnerClient, 1);

    dialogs.folderAnswers = {withRunner.path()};
    delegate.setTarvolinBasePath();
    EXPECT_TRUE(delegate.optionOpenRunnerClient->isVisible() && delegate.optionOpenRunnerClient->isEnabled());
    // The entry needs both the page and a running service to be enabled. The service was started
    // from the first folder, and choosing another has now supplied the page.
    EXPECT_TRUE(!delegate.menuItemRunner.isHidden() && delegate.menuItemRunner.isEnabled());
    EXPECT_TRUE(option::selected(delegate.optionOpenRunnerClient)); // its on/off state is left alone

    dialogs.folderAnswers = {first.path()};
    delegate.setTarvolinBasePath();
    EXPECT_FALSE(delegate.optionOpenRunnerClient->isVisible() || delegate.optionOpenRunnerClient->isEnabled());
    EXPECT_TRUE(delegate.menuItemRunner.isHidden() && !delegate.menuItemRunner.isEnabled());
    // An unchanged process id shows that the service was left running through both changes of
    // folder, not restarted.
    EXPECT_EQ(delegate.tarvolinService->processId(), pid);
    EXPECT_TRUE(delegate.tarvolinService->isRunning());
}

TEST_F(Preferences, TheTrayMenuReadsAsItShould) {
    EXPECT_FALSE(delegate.statusBarItem->icon().isNull());
    EXPECT_EQ(delegate.statusBarItem->contextMenu(), delegate.menu.get());
    // The order of this list is the order on screen, separators included, and the numbers used
    // further down count them too.
    const QList<QAction*> entries = delegate.menu->actions();
    QStringList titles;
    for (QAction* entry : entries) {
        titles << (entry->isSeparator() ? QStringLiteral("---") : entry->text());
        EXPECT_TRUE(entry->shortcut().isEmpty()) << qPrintable(entry->text());
    }
    EXPECT_EQ(titles, (QStringList{"Start Service", "Show Console", "---", "Open Tarvolin", "Open Runner",
                                   "Open Scheduler", "---", "Preferences", "---", "Quit"}));
    EXPECT_TRUE(entries[1]->isVisible());
    EXPECT_TRUE(entries[1]->isEnabled());
    // Indexes 3 to 5 are the three clients, which stay disabled while no service runs; 0, 7 and 9
    // are the start, preferences and quit entries. A new entry or separator shifts all of them.
    for (int i : {3, 4, 5})
        EXPECT_FALSE(entries[i]->isEnabled()) << qPrintable(titles[i]);
    for (int i : {0, 7, 9})
        EXPECT_TRUE(entries[i]->isEnabled()) << qPrintable(titles[i]);
    EXPECT_EQ(delegate.menuItemPrefs.action(), &AppDelegate::Preferences);
    EXPECT_EQ(delegate.menuItemConsole.action(), &AppDelegate::showConsole);
    EXPECT_EQ(delegate.menuItemQuit.action(), &AppDelegate::quitApplication);
    // Without a tray the same commands sit in the window's menu bar.
    EXPECT_EQ(delegate.preferencesWindow().hasCommandsMenu(), !QSystemTrayIcon::isSystemTrayAvailable());
}

TEST_F(Preferences, ChoosingAnEntryRunsItsCurrentAction) {
    ProductFolder folder;
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    // The same entry starts the service on the first trigger and stops it on the second, as its
    // action changes with its title. The start is complete when trigger() returns.
    delegate.menuItemService.qaction()->trigger();
    EXPECT_TRUE(delegate.tarvolinService->isRunning());
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Stop Service"));
    delegate.menuItemService.qaction()->trigger();
    // The stop runs beside the event loop; meanwhile the entry can be chosen no more.
    EXPECT_NE(delegate.serviceState(), ServiceState::Running);
    // The event loop has to run for the stop to finish, so the state is polled; checking it right
    // after the trigger would be too early.
    EXPECT_TRUE(test::waitFor([&] { return delegate.serviceState() == ServiceState::Stopped; }));
    EXPECT_FALSE(delegate.tarvolinService->isRunning());
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Start Service"));
    delegate.menuItemTarvolin.qaction()->trigger(); // disabled: nothing happens
    EXPECT_TRUE(workspace.opened.empty());
}

TEST_F(Preferences, TheWindowIsADialogOfItsContentsSizeBoundedByTheScreen) {
    PreferencesWindow& shown = delegate.preferencesWindow();
    EXPECT_TRUE(shown.windowFlags().testFlag(Qt::Dialog));
    EXPECT_EQ(shown.minimumSize(), shown.maximumSize()); // a fixed size: tiling window managers float it
    // An area far larger than the contents gives the size the window would take with no bound on
    // it.
    const QSize natural = shown.fittingSize(QRect(0, 0, 10000, 10000));
    EXPECT_EQ(shown.size(), natural);
    struct Case {
        QSize area;
        const char* what;
    };
    // The areas are derived from the natural size, so the rows keep their meaning when fonts or
    // texts change. Only the last is absolute.
    const Case cases[] = {
        {QSize(natural.width() + 100, natural.height() + 100), "room to spare"},
        {QSize(natural.width() + 100, natural.height() / 2), "too low"},
        {QSize(natural.width() / 2, natural.height() + 100), "too narrow"},
        {QSize(100, 100), "far too small"},
    };
    for (const Case& c : cases) {
        const QSize fitting = shown.fittingSize(QRect(QPoint(0, 0), c.area));
        EXPECT_LE(fitting.width(), c.area.width()) << c.what;
        EXPECT_LE(fitting.height(), c.area.height()) << c.what;
        // A lack of width alone must not cost height.
        if (c.area.height() >= natural.height())
            EXPECT_EQ(fitting.height(), natural.height()) << c.what;
        // For a natural size of 400 by 600, the "too low" area is 500 by 300. As 300 is below 600
        // and 500 is above 450, the result has to be wider than 400, because a vertical scroll bar
        // would otherwise cover part of the contents.
        if (c.area.height() < natural.height() && c.area.width() > natural.width() + 50)
            EXPECT_GT(fitting.width(), natural.width()) << c.what << ": room for the scroll bar";
    }
}

TEST_F(Preferences, TheCommandsMenuComesWithItsLineAndGoesWithIt) {
    PreferencesWindow& shown = delegate.preferencesWindow();
    // Whether the menu is there at first depends on the desktop having a tray, so the test starts
    // from a known state.
    shown.hideCommandsMenu();
    EXPECT_FALSE(shown.hasCommandsMenu());
    EXPECT_TRUE(shown.trayMissingText().isEmpty());
    // Kept to check at the end that hiding the menu gives back exactly the room it took.
    const QSize without = shown.size();
    shown.showCommandsMenu(delegate.menu->actions());
    ASSERT_TRUE(shown.hasCommandsMenu());
    EXPECT_EQ(shown.trayMissingText(),
              QStringLiteral("There is no tray on this desktop: the launcher's commands are in its \"Launcher\" menu "
                             "(on GNOME, the AppIndicator extension shows tray icons)."));
    EXPECT_GT(shown.size().height(), without.height()); // grown to hold the bar and the line
    // The bar's menu is its own, holding the tray menu's entries: a menu is never shared with a tray.
    const auto* bar = shown.findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 1);
    const QMenu* launcher = bar->actions().constFirst()->menu();
    ASSERT_NE(launcher, nullptr);
    EXPECT_NE(launcher, delegate.menu.get());
    // The very same QAction objects sit in both menus, so a title or an enabled state changed in
    // one place shows in the other without copying.
    EXPECT_EQ(launcher->actions(), delegate.menu->actions());
    EXPECT_EQ(launcher->title(), QStringLiteral("&Launcher"));
    shown.hideCommandsMenu();
    EXPECT_FALSE(shown.hasCommandsMenu());
    EXPECT_TRUE(shown.trayMissingText().isEmpty());
    EXPECT_EQ(shown.size(), without);
}

TEST(Notice, WithoutATrayOrANotificationServerANoticeIsAWarningUnderTheLaunchersName) {
    QtDialogs dialogs;
    // notice() returns while its box is still on screen, unlike an alert, which waits for its
    // answer. That is why the box can be looked for afterwards.
    dialogs.notice(QStringLiteral("The Tarvolin service stopped"), QStringLiteral("It exited with status 3."));
    QMessageBox* box = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<QMessageBox*>(window); found && found->isVisible())
            box = found;
    // Stops the test if no box was found, since every check below goes through the pointer.
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Tarvolin Launcher"));
    EXPECT_EQ(box->text(), QStringLiteral("The Tarvolin service stopped"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("It exited with status 3."));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    // Takes the box off the screen, so that it is not counted by something that looks at the
    // top-level windows later.
    box->close();
}

} // namespace
} // namespace tarvolin
