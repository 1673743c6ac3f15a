#pragma once

#include "clients/Browsers.h"
#include "core/MenuItem.h"
#include "core/Prefs.h"
#include "core/ServiceProcess.h"
#include "service/ServiceLog.h"
#include "ui/StatusItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <memory>
#include <optional>

namespace tarvolin {

namespace service {
class ServiceOutput;
} // namespace service

class ConsoleWindow;
class Dialogs;
class LoginItem;
class PreferencesWindow;
class Workspace;

/// The system status bar: it hands out new status items, which dock in a tray once shown and one is there.
class StatusBar final {
public:
    std::unique_ptr<StatusItem> statusItemWithVariableLength() const;
};

/**
 * The launcher's one application object. It holds every piece of state: the Preferences window's
 * controls, the constants, the settings store, the status item and its menu, and the service
 * handle. Its operations are spread over the folders of their subsystems.
 */
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    AppDelegate(Dialogs& dialogs, Workspace& workspace, QObject* parent = nullptr);
    ~AppDelegate() override;

private:
    // The loaded window description owns the window and its controls; the outlets below only point
    // into it. Declared first, so that it exists before the outlets are connected.
    std::unique_ptr<PreferencesWindow> windowDescription_;

public:
    // Outlets: non-owning references to the Preferences window and its controls.
    QPointer<QWidget> window;
    QPointer<QLabel> BasePath; ///< shows the folder; it is changed only through the chooser
    QPointer<QPushButton> BasePathSelector;
    QPointer<QCheckBox> optionStartAtLogin; ///< shows the desktop's login start; no settings key of ours
    QPointer<QCheckBox> optionStartServiceOnLaunch;
    QPointer<QCheckBox> optionStartServiceInDebugMode;
    QPointer<QCheckBox> optionShowServiceConsole;
    QPointer<QCheckBox> optionOpenTarvolinClient;
    QPointer<QCheckBox> optionOpenRunnerClient;
    QPointer<QCheckBox> optionOpenSchedulerClient;
    QPointer<QComboBox> optionClientBrowser;
    QPointer<QLabel> aboutText;
    QPointer<QPushButton> homePage;

    // Constants.
    const QString appAbout;
    const QString homePageUrl;
    const BrowserTable& supportedBrowsers;
    Prefs prefs;

    // Owned.
    StatusBar statusBar;
    std::unique_ptr<StatusItem> statusBarItem;
    std::unique_ptr<QMenu> menu;
    MenuItem menuItemService;
    MenuItem menuItemConsole;
    MenuItem menuItemTarvolin;
    MenuItem menuItemRunner;
    MenuItem menuItemScheduler;
    MenuItem menuItemPrefs;
    MenuItem menuItemQuit;
    /// What the service said in its current or last run; before the service handle, which feeds it.
    std::unique_ptr<service::ServiceOutput> serviceOutput;
    std::unique_ptr<ServiceProcess> tarvolinService;
    /// The desktop's own start at login, behind the optionStartAtLogin checkbox.
    std::unique_ptr<LoginItem> loginItem;

    /// How long a stop waits after SIGTERM before it kills the service's process group.
    std::chrono::milliseconds serviceStopGrace = ServiceProcess::defaultGrace;
    /// The folder of the service's log (empty: no log).
    QString serviceLogFolder = service::ServiceLog::defaultFolder();
    /// How long the start-up waits after an automatic start before it looks whether the service runs.
    std::chrono::milliseconds settleDelay{3000};

    // Status-bar menu.
    void awakeFromNib();
    /// The status item's icon and tooltip show whether the service runs.
    void statusItemUpdate();

    // Preferences window handlers.
    void buttonStartServiceOnLaunch(QObject* sender);
    void buttonStartServiceInDebugMode(QObject* sender);
    void buttonShowServiceConsole(QObject* sender);
    void buttonOpenTarvolinClient(QObject* sender);
    void buttonOpenRunnerClient(QObject* sender);
    void buttonOpenSchedulerClient(QObject* sender);
    void popupClientBrowser(QObject* sender);
    void buttonStartAtLogin(QObject* sender);
    void homePagePressed(QObject* sender);

    // Lifecycle.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    // Install folder.
    // The actions of the path field and its chooser button; a member cannot share its outlet's name.
    void BasePathSelectorAction(QObject* sender);
    void BasePathAction(QObject* sender);
    void setTarvolinBasePath();
    bool isRunnerAvailable() const;
    bool messageBox(const QString& message, const std::optional<QString>& description = std::nullopt);
    bool readPreferences();
    bool isTarvolinInstallPath(const QString& path);
    void Preferences(QObject* sender);
    void readPropertiesFile();

    // Service.
    void startService(QObject* sender);
    void stopService(QObject* sender);
    void showConsole(QObject* sender);
    void hideConsole(QObject* sender);
    void menuItemServiceUpdate();

    // Web clients.
    void fillBrowserPopup();
    /// Opens the address's text as it stands. Nothing when the desktop took it; else why it could
    /// not be opened, which the user has been told.
    std::optional<QString> openBrowser(const QString& address);
    /// Opens the client address stored under the key, as openBrowser; nothing when none is stored.
    std::optional<QString> openClient(SettingKey key);
    void openTarvolin(QObject* sender);
    void openRunner(QObject* sender);
    void openScheduler(QObject* sender);

    void quitApplication(QObject* sender);

    /// Tells the user of something that needs no answer: a notification, or a notice without one.
    void tellUser(const QString& title, const QString& text);

    /// The Preferences window's own widget, for tests and screenshots.
    PreferencesWindow& preferencesWindow() { return *windowDescription_; }
    /// The console window, once it has been asked for.
    ConsoleWindow* consoleWindow() const { return console_.get(); }
    /// The service's log file, written or not.
    QString serviceLogPath() const;

Q_SIGNALS:
    /// The start-up sequence has taken its decision and done everything it does once.
    void launchFinished();
    /// menuItemServiceUpdate has brought the menu in line with the service, running or not.
    void serviceStateUpdated(bool running);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectControls();
    void connectStartAtLogin();
    void followLoginItem();
    void listSupportedBrowsers();
    void enableInstalledBrowsers();
    void enableInstalledBrowsersWhenShown();
    void finishAutomaticStart();
    void onServiceExited(const ServiceProcess::Exit& exit);
    void onSettingsWriteFailed(const QString& fileName);
    void followRunnerAvailability();
    /// The window's commands menu goes with a tray and comes back without one.
    void followTray();
    void openServiceLog();

    Dialogs& dialogs_;
    Workspace& workspace_;
    std::unique_ptr<ConsoleWindow> console_; // built the first time it is shown
    bool settingsFailureShown_ = false;
    /// Preferences is on screen only because no tray was there to hold the launcher's commands.
    bool shownForWantOfTray_ = false;
};

} // namespace tarvolin
