#include "app/ControlInterface.h"

#include "core/AppDelegate.h"
#include "core/InstallContract.h"
#include "core/SettingsKeys.h"

#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QTimer>

#include <utility>

namespace tarvolin {

namespace {

QString errorName(const char* name) {
    return QLatin1String(ControlInterface::interfaceName) + QStringLiteral(".Error.") + QLatin1String(name);
}

} // namespace

ControlInterface::ControlInterface(ControlObject* object) : QDBusAbstractAdaptor(object), object_(object) {}

void ControlInterface::attach(AppDelegate& delegate) {
    delegate_ = &delegate;
    announcedRunning_ = serviceRunning();
    announcedState_ = serviceState();
    connect(&delegate, &AppDelegate::serviceStateUpdated, this, &ControlInterface::onServiceStateUpdated);
}

bool ControlInterface::serviceRunning() const {
    if (!delegate_)
        return false;
    const ServiceState state = delegate_->serviceState();
    return state == ServiceState::Running || state == ServiceState::Starting;
}

QString ControlInterface::serviceState() const {
    return QLatin1String(serviceStateName(delegate_ ? delegate_->serviceState() : ServiceState::Stopped));
}

// The menu is brought in line after every start and stop, when a stop has ended and when the service
// ends by itself: the moments the properties can change. The signal goes before the replies to
// StopService, so that a caller who has its reply has also been told.
void ControlInterface::onServiceStateUpdated() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVariantMap changes;
    if (const bool running = serviceRunning(); running != announcedRunning_) {
        announcedRunning_ = running;
        changes.insert(QStringLiteral("ServiceRunning"), running);
    }
    if (const QString state = serviceState(); state != announcedState_) {
        announcedState_ = state;
        changes.insert(QStringLiteral("ServiceState"), state);
    }
    if (!changes.isEmpty()) {
        QDBusMessage changed =
            QDBusMessage::createSignal(QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        changed << QLatin1String(interfaceName) << changes << QStringList();
        bus.send(changed);
    }
    if (delegate_ && delegate_->serviceState() == ServiceState::Stopped)
        for (const QDBusMessage& reply : std::exchange(stopReplies_, {}))
            bus.send(reply);
}

bool ControlInterface::refuseWhileStopping() {
    if (!delegate_ || delegate_->serviceState() != ServiceState::Stopping)
        return false;
    call().sendErrorReply(errorName("Stopping"),
                          tr("The Tarvolin service is stopping; try again once it has stopped."));
    return true;
}

bool ControlInterface::refuseUnlessRunning() {
    if (refuseWhileStopping())
        return true;
    if (serviceRunning())
        return false;
    call().sendErrorReply(errorName("NotRunning"), tr("The Tarvolin service is not running."));
    // A shortcut's caller rarely shows an error: the user hears of it from the launcher too.
    if (delegate_)
        delegate_->tellUser(tr("Nothing was opened"),
                            tr("The Tarvolin service is not running. Start it from the Tarvolin Launcher menu, "
                               "then try again."));
    return true;
}

// The menu's entry opens nothing in silence when no address is known; a caller hears why.
void ControlInterface::open(SettingKey key) {
    if (!delegate_->prefs.URLForKey(key)) {
        call().sendErrorReply(errorName("OpenFailed"),
                              tr("No address is known for this client: the product's properties file gives none."));
        return;
    }
    if (const std::optional<QString> failure = delegate_->openClient(key))
        call().sendErrorReply(errorName("OpenFailed"), *failure); // the user has been told as well
}

void ControlInterface::StartService() {
    if (!delegate_ || refuseWhileStopping() || serviceRunning())
        return; // as the menu: a running service is left as it is
    // The folder checks of the Preferences window, without their alerts: the caller gets the error.
    const auto folder = delegate_->prefs.stringForKey(keys::tarvolinBasePath);
    if (!folder || !QFileInfo::exists(*folder + QLatin1String(install::startScript)) ||
        !QFileInfo::exists(*folder + QLatin1String(install::propertiesFile))) {
        call().sendErrorReply(errorName("NoFolder"),
                              tr("No valid Tarvolin program folder is chosen; choose one in Preferences."));
        return;
    }
    // The start may first look whether something already answers at the address: the reply waits.
    call().setDelayedReply(true);
    QDBusMessage request = call().message();
    QDBusConnection bus = call().connection();
    delegate_->requestStart([request, bus](AppDelegate::StartOutcome outcome) mutable {
        switch (outcome) {
        case AppDelegate::StartOutcome::Started:
        case AppDelegate::StartOutcome::AlreadyRunning:
            bus.send(request.createReply());
            return;
        case AppDelegate::StartOutcome::AddressInUse:
            bus.send(request.createErrorReply(
                errorName("AddressInUse"),
                tr("Something is already answering at the Tarvolin service's address; it may be a "
                   "Tarvolin service started outside the launcher.")));
            return;
        case AppDelegate::StartOutcome::Cancelled:
            bus.send(request.createErrorReply(errorName("StartFailed"), tr("The start was cancelled by a stop.")));
            return;
        case AppDelegate::StartOutcome::Failed:
            break;
        }
        bus.send(request.createErrorReply(errorName("StartFailed"), tr("The Tarvolin service could not be started.")));
    });
}

void ControlInterface::StopService() {
    if (!delegate_ || delegate_->serviceState() == ServiceState::Stopped)
        return;
    // The stop waits for the service's whole group: the reply goes once it has ended, and the call
    // returns at once so that the stop begins from the event loop, as the menu's does. A call while
    // a stop runs gets its reply when that stop has ended.
    call().setDelayedReply(true);
    stopReplies_.push_back(call().message().createReply());
    QTimer::singleShot(0, delegate_, [delegate = delegate_] { delegate->stopService(delegate); });
}

void ControlInterface::OpenTarvolin() {
    if (!refuseUnlessRunning())
        open(keys::tarvolinUrl);
}

void ControlInterface::OpenRunner() {
    if (refuseUnlessRunning())
        return;
    if (!delegate_->isRunnerAvailable()) {
        call().sendErrorReply(errorName("NoRunner"), tr("The Runner client is not installed."));
        return;
    }
    open(keys::runnerUrl);
}

void ControlInterface::OpenScheduler() {
    if (!refuseUnlessRunning())
        open(keys::schedulerUrl);
}

void ControlInterface::ShowPreferences() {
    // Answered at once: the window may first open a modal alert.
    if (delegate_)
        QTimer::singleShot(0, delegate_, [delegate = delegate_] { delegate->Preferences(delegate); });
}

void ControlInterface::ShowConsole() {
    if (delegate_)
        QTimer::singleShot(0, delegate_, [delegate = delegate_] { delegate->showConsole(delegate); });
}

void ControlInterface::Quit() {
    if (!delegate_)
        return;
    call().setDelayedReply(true);
    QDBusConnection bus = call().connection();
    bus.send(call().message().createReply());
    // Messages leave a connection in order: once the bus has answered a ping sent after the reply,
    // the reply is out, and the launcher may end.
    const QDBusMessage ping =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    auto* sent = new QDBusPendingCallWatcher(bus.asyncCall(ping), this);
    connect(sent, &QDBusPendingCallWatcher::finished, delegate_, [sent, delegate = delegate_] {
        sent->deleteLater();
        delegate->quitApplication(delegate);
    });
}

} // namespace tarvolin
