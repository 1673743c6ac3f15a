#pragma once

#include "clients/Browsers.h"
#include "core/MenuItem.h"
#include "core/Prefs.h"
#include "core/ServiceProcess.h"
#include "core/ServiceState.h"
#include "service/ReadinessMachine.h"
#include "service/RestartPolicy.h"
#include "service/ServiceLog.h"
#include "ui/FolderField.h"
#include "ui/StatusItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvolin {

class AddressCheck;
namespace service {
class ServiceOutput;
} // namespace service

class ConsoleWindow;
class Dialogs;
class LoginItem;
class ReadinessProbe;
class PreferencesWindow;
class Workspace;

/// The system status bar: it hands out new status items, which dock in a tray once shown and one is there.
class StatusBar final {
public:
    StatusBar() = default;
    /// A status bar that already shows the launcher's item, stopped, as the menu shows it before the
    /// service runs: main puts it up before the rest of the launcher is built, so that the tray takes
    /// the icon in meanwhile.
    static StatusBar showingStoppedItem();

    /// The item shown ahead, the first time there is one; else a new item, shown nowhere yet.
    std::unique_ptr<StatusItem> statusItemWithVariableLength();

private:
    std::unique_ptr<StatusItem> shownAhead_;
};

/**
 * The launcher's one application object. It holds every piece of state: the Preferences window's
 * controls, the constants, the settings store, the status item and its menu, and the service
 * handle. Its operations are spread over the folders of their subsystems.
 */
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    /// `bar` is the status bar that awakeFromNib takes its item from.
    AppDelegate(Dialogs& dialogs, Workspace& workspace, StatusBar bar = {}, QObject* parent = nullptr);
    ~AppDelegate() override;

private:
    // The loaded window description owns the window and its controls; the outlets below only point
    // into it. Declared first, so that it exists before the outlets are connected.
    std::unique_ptr<PreferencesWindow> windowDescription_;

public:
    // Outlets: non-owning references to the Preferences window and its controls.
    QPointer<QWidget> window;
    QPointer<FolderField> BasePath; ///< shows the folder, read-only; it is changed only through the chooser
    QPointer<QPushButton> BasePathSelector;
    QPointer<QCheckBox> optionStartAtLogin; ///< shows the desktop's login start; no settings key of ours
    QPointer<QCheckBox> optionStartServiceOnLaunch;
    QPointer<QCheckBox> optionStartServiceInDebugMode;
    QPointer<QCheckBox> optionShowServiceConsole;
    QPointer<QCheckBox> optionRestartService;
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
    /// How the service's main address is asked whether it answers after a start.
    readiness::Timing readinessTiming;
    /// How long the check for something already answering at the address may take.
    std::chrono::milliseconds addressCheckLimit{1000};
    /// When a service that ended by itself is started again, with optionRestartService on.
    RestartPolicy::Timing restartTiming;

    // Status-bar menu.
    void awakeFromNib();
    /// The status item's icon and tooltip show whether the service runs.
    void statusItemUpdate();

    // Preferences window handlers.
    void buttonStartServiceOnLaunch(QObject* sender);
    void buttonStartServiceInDebugMode(QObject* sender);
    void buttonShowServiceConsole(QObject* sender);
    void buttonRestartService(QObject* sender);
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
    /// What the service is doing, as the menu, the icon and the control interface show it.
    ServiceState serviceState() const;

    /// How a start asked for over the control interface ended.
    enum class StartOutcome { Started, AlreadyRunning, AddressInUse, Failed, Cancelled };
    /// A start with the menu's rules that tells `done` how it ended; without `done` (the menu, the
    /// start-up), something already answering at the address is put to the user as a question.
    void requestStart(std::function<void(StartOutcome)> done = {});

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
    /// menuItemServiceUpdate has brought the menu in line with the service, running (or starting) or not.
    void serviceStateUpdated(bool running);
    /// The service's state has changed.
    void serviceStateChanged(tarvolin::ServiceState state);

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
    void onServiceStopFinished();
    std::optional<QString> openClientNow(SettingKey key);
    void launchService();
    void beginReadiness();
    void onServiceReady(bool answered);
    void onAddressChecked(bool answering);
    void askWhetherToStartAnyway();
    void finishStart(StartOutcome outcome);
    void cancelStart();
    void restartService();
    void onSettingsWriteFailed(const QString& fileName);
    void followRunnerAvailability();
    /// The window's commands menu goes with a tray and comes back without one.
    void followTray();
    void openServiceLog();

    Dialogs& dialogs_;
    Workspace& workspace_;
    std::unique_ptr<ConsoleWindow> console_; // built the first time it is shown
    bool settingsFailureShown_ = false;

    // The service's way from started to ready, and back again after an unexpected end.
    std::unique_ptr<AddressCheck> addressCheck_;
    bool askingToStartAnyway_ = false;
    std::function<void(StartOutcome)> startDone_;
    std::unique_ptr<ReadinessProbe> readinessProbe_;
    bool serviceReady_ = false;
    std::vector<SettingKey> pendingOpens_;
    bool automaticStartWaiting_ = false;
    bool automaticStartEnded_ = false;
    RestartPolicy restartPolicy_;
    std::unique_ptr<QTimer> restartTimer_;
    bool terminating_ = false;
    bool consoleOnLaunch_ = false; ///< a start from the menu shows the console once launched
    ServiceState announcedState_ = ServiceState::Stopped;
    /// Preferences is on screen only because no tray was there to hold the launcher's commands.
    bool shownForWantOfTray_ = false;
    bool quitRequested_ = false; ///< the launcher quits once the service's stop has ended
};

} // namespace tarvolin
