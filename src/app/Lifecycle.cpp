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

    // The home page reads as a link: centred, blue, single underline, the system font at 13 points.
    QFont linkFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    linkFont.setPointSizeF(13.0);
    linkFont.setUnderline(true);
    homePage->setFont(linkFont);
    QPalette linkColours = homePage->palette(); // a palette, not a style sheet: no style sheet engine at start
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        linkColours.setColor(role, QColor(0, 0, 255));
    homePage->setPalette(linkColours);
    homePage->setText(homePageUrl); // a push button's text is centred

    if (const auto refused = prefs.refusal())
        messageBox(QStringLiteral("Tarvolin Launcher cannot read its settings."),
                   QStringLiteral("The settings file %1 %2. The launcher runs with its default settings, and the "
                                  "choices you make now will not be kept: nothing is written over that file until "
                                  "the launcher starts again.")
                       .arg(prefs.fileName(), *refused));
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
    if (tarvolinService->isRunning()) {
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
        messageBox(QStringLiteral("Please select your Halvex Tarvolin program folder."),
                   QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin program folder."));
        return false;
    }
    BasePath->setText(*folder);
    option::setState(optionStartServiceOnLaunch, prefs.integerForKey(keys::optionStartServiceOnLaunch));
    option::setState(optionStartServiceInDebugMode, prefs.integerForKey(keys::optionStartServiceInDebugMode));
    option::setState(optionShowServiceConsole, prefs.integerForKey(keys::optionShowServiceConsole));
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

void AppDelegate::applicationWillTerminate() {
    stopService(this);
}

void AppDelegate::quitApplication(QObject*) {
    QCoreApplication::quit();
}

} // namespace tarvolin
