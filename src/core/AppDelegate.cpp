/*
 * Builds the launcher's application object around its Preferences window and handles two kinds of
 * message to the user. The constructor fills the members, then connects the settings store and the
 * controls; the menu and tray item start out empty or as placeholders. Messages that need no
 * answer go through tellUser, which picks one of three channels at the moment of the call. A
 * failed settings write goes through messageBox instead, and a flag keeps it to one report.
 */
#include "core/AppDelegate.h"
#include "core/Bidi.h"

#include "platform/DesktopNotifications.h"
#include "platform/Dialogs.h"
#include "platform/LoginItem.h"
#include "platform/Workspace.h"
#include "service/ReadinessProbe.h"
#include "service/ServiceLog.h"
#include "service/ServiceOutput.h"
#include "ui/ConsoleWindow.h"
#include "ui/PreferencesWindow.h"

#include <QCoreApplication>

#include <utility>

namespace tarvolin {

namespace {

// Translated when called, which is during construction; appAbout is const, so a translator
// installed later does not change it.
QString aboutTextOfThisVersion() {
    return QCoreApplication::translate("tarvolin::AppDelegate",
                                       "Launcher for Tarvolin\n\n"
                                       "Version 0.9.3, 2017-08-22\n\n"
                                       "Tarvolin is a product of Halvex. This launcher comes with no warranty.\n\n");
}

} // namespace

// Members are initialised in the header's order, not this list's: windowDescription_ comes first
// because each outlet reads its ui. The menu items receive *this before dialogs_ and workspace_
// are bound, so their constructors must not reach for either. Both references are borrowed and
// must outlive this object.
AppDelegate::AppDelegate(Dialogs& dialogs, Workspace& workspace, StatusBar bar, QObject* parent)
    : QObject(parent), windowDescription_(std::make_unique<PreferencesWindow>()), window(windowDescription_.get()),
      BasePath(windowDescription_->ui.BasePath), BasePathSelector(windowDescription_->ui.BasePathSelector),
      optionStartAtLogin(windowDescription_->ui.optionStartAtLogin),
      optionStartServiceOnLaunch(windowDescription_->ui.optionStartServiceOnLaunch),
      optionStartServiceInDebugMode(windowDescription_->ui.optionStartServiceInDebugMode),
      optionShowServiceConsole(windowDescription_->ui.optionShowServiceConsole),
      optionRestartService(windowDescription_->ui.optionRestartService),
      optionOpenTarvolinClient(windowDescription_->ui.optionOpenTarvolinClient),
      optionOpenRunnerClient(windowDescription_->ui.optionOpenRunnerClient),
      optionOpenSchedulerClient(windowDescription_->ui.optionOpenSchedulerClient),
      optionClientBrowser(windowDescription_->ui.optionClientBrowser), aboutText(windowDescription_->ui.aboutText),
      homePage(windowDescription_->ui.homePage), appAbout(aboutTextOfThisVersion()),
      homePageUrl(QStringLiteral(TARVOLIN_HOME_PAGE_URL)), supportedBrowsers(browserCatalogue()),
      statusBar(std::move(bar)), statusBarItem(std::make_unique<StatusItem>()), // a placeholder, shown nowhere
      menu(std::make_unique<QMenu>()), menuItemService(*this), menuItemConsole(*this), menuItemTarvolin(*this),
      menuItemRunner(*this), menuItemScheduler(*this), menuItemPrefs(*this), menuItemQuit(*this),
      serviceOutput(std::make_unique<service::ServiceOutput>()), tarvolinService(std::make_unique<ServiceProcess>()),
      loginItem(makeLoginItem()), dialogs_(dialogs), workspace_(workspace) {
    // Connected before the controls, so a write that fails from here on already has its listener.
    connect(&prefs, &Prefs::writeFailed, this, &AppDelegate::onSettingsWriteFailed);
    connectControls();
    connectStartAtLogin();
}

// Defined here because the header only forward-declares several types held by unique_ptr, and
// deleting them needs their full definitions.
AppDelegate::~AppDelegate() = default;

// The desktop's notification server wherever one runs, whatever the tray; else a message of the tray's
// own where it has one that leaves the icon alone (an XEmbed tray, the macOS menu bar); else a notice.
void AppDelegate::tellUser(const QString& title, const QString& text) {
    if (DesktopNotifications::available()) {
        // The callback holds its own copies of both strings, so it does not depend on the
        // caller's.
        DesktopNotifications::notify(title, text, [this, title, text] { dialogs_.notice(title, text); });
        return;
    }
    // The constructor's placeholder item makes this dereference valid from the start.
    if (statusBarItem->isDocked() && statusBarItem->supportsMessages())
        statusBarItem->showMessage(title, text, QSystemTrayIcon::Warning);
    else
        dialogs_.notice(title, text);
}

void AppDelegate::onSettingsWriteFailed(const QString& fileName) {
    // Once a run: the store keeps failing until the user mends the file or its folder.
    if (settingsFailureShown_)
        return;
    // Set before the box goes up, so a second failure arriving while it is open returns above.
    settingsFailureShown_ = true;
    messageBox(tr("Tarvolin Launcher could not save your settings."),
               tr("The settings file %1 could not be written, so your last change will not be "
                  "there when the launcher starts again. Changes that cannot be written either are "
                  "not reported again in this run.")
                   .arg(leftToRight(fileName)));
}

} // namespace tarvolin
