#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/Activation.h"
#include "ui/PreferencesWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QTimer>

namespace tarvolin {

void AppDelegate::applicationDidFinishLaunching() {
    activation::setFloatingLevel(window);
    listSupportedBrowsers();
    enableInstalledBrowsersWhenShown();
    aboutText->setText(appAbout);
    aboutText->setAccessibleName(appAbout.trimmed()); // a screen reader would read out the blank lines

    // The home page reads as a link: centred, single underline, the system font at 13 points, in
    // blue where the window is light (the link picks a blue that reads on a dark one).
    QFont linkFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    linkFont.setPointSizeF(13.0);
    linkFont.setUnderline(true);
    homePage->setFont(linkFont);
    homePage->setText(homePageUrl); // a push button's text is centred
    homePage->setAccessibleDescription(homePageUrl);

    if (prefs.refusal())
        messageBox(tr("Tarvolin Launcher cannot read its settings."),
                   //: %1 is a whole sentence that names the settings file and tells what is wrong with it.
                   tr("%1 The launcher runs with its default settings, and the choices you make now will not "
                      "be kept: nothing is written over that file until the launcher starts again.")
                       .arg(prefs.refusalSentence()));
    if (!readPreferences()) {
        activation::orderFront(window);
        Q_EMIT launchFinished();
        return;
    }
    // Without a tray to dock in, the window stays up: its menu bar is the only way to the commands.
    if (statusBarItem->isDocked()) {
        window->hide();
    } else {
        activation::orderFront(window);
        shownForWantOfTray_ = true; // hidden again once a tray carries the commands
    }
    readPropertiesFile();
    if (option::selected(optionStartServiceOnLaunch)) {
        startService(this);
        // The event loop keeps running while the service settles, so the menu answers meanwhile.
        // Precise: a coarse timer may fire up to 5% early.
        QTimer::singleShot(settleDelay, Qt::PreciseTimer, this, &AppDelegate::finishAutomaticStart);
        return;
    }
    finishAutomaticStart();
}

void AppDelegate::finishAutomaticStart() {
    // After the settle delay, the clients wait until the service answers (or its bound has passed).
    // A service that ended meanwhile opens nothing, even when it is started again.
    if (!automaticStartEnded_ && serviceState() == ServiceState::Starting) {
        automaticStartWaiting_ = true;
        return;
    }
    automaticStartWaiting_ = false;
    if (!automaticStartEnded_ && serviceState() == ServiceState::Running) {
        if (option::selected(optionShowServiceConsole))
            showConsole(this);
        if (option::selected(optionOpenTarvolinClient))
            openTarvolin(this);
        if (option::selected(optionOpenRunnerClient) && isRunnerAvailable())
            openRunner(this);
        if (option::selected(optionOpenSchedulerClient))
            openScheduler(this);
    }
    Q_EMIT launchFinished();
}

bool AppDelegate::readPreferences() {
    const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
    if (!folder) {
        messageBox(tr("Please select your Halvex Tarvolin program folder."),
                   tr("Tarvolin Launcher could not find your Halvex Tarvolin program folder."));
        return false;
    }
    BasePath->setText(*folder);
    option::setState(optionStartServiceOnLaunch, prefs.integerForKey(keys::optionStartServiceOnLaunch));
    option::setState(optionStartServiceInDebugMode, prefs.integerForKey(keys::optionStartServiceInDebugMode));
    option::setState(optionShowServiceConsole, prefs.integerForKey(keys::optionShowServiceConsole));
    option::setState(optionRestartService, prefs.integerForKey(keys::optionRestartService));
    option::setState(optionOpenTarvolinClient, prefs.integerForKey(keys::optionOpenTarvolinClient));
    option::setState(optionOpenRunnerClient, prefs.integerForKey(keys::optionOpenRunnerClient));
    followRunnerAvailability();
    option::setState(optionOpenSchedulerClient, prefs.integerForKey(keys::optionOpenSchedulerClient));
    const QVariant browser = prefs.valueForKey(keys::optionClientBrowser);
    if (browser.isValid()) {
        const int index = optionClientBrowser->findText(browser.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            optionClientBrowser->setCurrentIndex(index); // a browser no longer installed all the same
    }
    return isTarvolinInstallPath(*folder);
}

// The quit's last word: a service still running, or still stopping, is stopped and waited for here,
// whatever ended the event loop.
void AppDelegate::applicationWillTerminate() {
    terminating_ = true; // nothing starts after this, not even a restart that was due
    stopService(this);   // cancels a start on its way and asks a running service to end
    tarvolinService->waitUntilExit();
    menuItemServiceUpdate();
}

// A running service is stopped first, beside the event loop, so that the menu, the window and the
// control interface answer meanwhile; the launcher quits once the stop has ended, at most the grace
// period later.
void AppDelegate::quitApplication(QObject*) {
    quitRequested_ = true;
    if (serviceState() != ServiceState::Stopped) {
        stopService(this);
        if (serviceState() != ServiceState::Stopped)
            return;
    }
    QCoreApplication::quit();
}

} // namespace tarvolin
