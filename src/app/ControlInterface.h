#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusMessage>
#include <QPointer>

#include "core/Prefs.h"

#include <optional>
#include <vector>

namespace tarvolin {

class AppDelegate;

/// The object exported at the launcher's bus path. It carries the call being served, which Qt gives
/// the exported object, not its interface.
class ControlObject final : public QObject, public QDBusContext {
    Q_OBJECT
};

/**
 * The launcher's control interface on the session bus, for shortcuts and scripts: the tray menu's
 * commands, with the menu's rules, and whether the service runs.
 *
 * Errors: org.halvex.TarvolinLauncher.Error.NotRunning (an Open method while the service does not
 * run; the user is told too), .NoRunner (OpenRunner without the Runner client), .NoFolder
 * (StartService without a valid install folder), .StartFailed (the start script could not be run;
 * the user is told why), .OpenFailed (an Open method with no address known for its client, or
 * whose address could not be opened: not a web address, or no browser took it; the message says
 * why, and in the latter cases the user is told too).
 */
class ControlInterface final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.halvex.TarvolinLauncher")
    Q_PROPERTY(bool ServiceRunning READ serviceRunning)
public:
    static constexpr const char* serviceName = "org.halvex.TarvolinLauncher";
    static constexpr const char* objectPath = "/org/halvex/TarvolinLauncher";
    static constexpr const char* interfaceName = "org.halvex.TarvolinLauncher";

    /// The interface of `object`, whose child it is.
    explicit ControlInterface(ControlObject* object);

    /// Connects the interface to the launcher; calls arrive only once the event loop runs.
    void attach(AppDelegate& delegate);

    bool serviceRunning() const;

public Q_SLOTS:
    void StartService();
    /// Replies once the service has ended.
    void StopService();
    void OpenTarvolin();
    void OpenRunner();
    void OpenScheduler();
    void ShowPreferences();
    /// Shows the service console, as the menu's "Show Console" does.
    void ShowConsole();
    /// Replies first, then quits as the menu's "Quit" does.
    void Quit();

private:
    const QDBusContext& call() const { return *object_; }
    bool refuseUnlessRunning();
    void open(SettingKey key);
    void onServiceStateUpdated(bool running);

    ControlObject* object_;
    QPointer<AppDelegate> delegate_;
    bool announcedRunning_ = false;
    std::vector<QDBusMessage> stopReplies_;
};

} // namespace tarvolin
