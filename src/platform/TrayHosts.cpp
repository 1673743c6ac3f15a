#include "platform/TrayHosts.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#ifdef TARVOLIN_XCB
#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <cstdlib>
#endif

#include <functional>
#include <utility>

namespace tarvolin {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");

} // namespace

#ifdef TARVOLIN_XCB

/// The XEmbed tray of the display's default screen: its manager owns the selection
/// _NET_SYSTEM_TRAY_S<screen> and announces itself with a MANAGER message to the root window.
class TrayHosts::XEmbedWatch final : public QAbstractNativeEventFilter {
public:
    /// Nothing unless the application runs on X11.
    static std::unique_ptr<XEmbedWatch> start(std::function<void()> appeared, std::function<void()> gone) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return nullptr;
        return std::unique_ptr<XEmbedWatch>(new XEmbedWatch(x11->connection(), std::move(appeared), std::move(gone)));
    }

    ~XEmbedWatch() override = default;

    /// Whether a tray owns the selection now; its window is then watched, so that its end is heard.
    bool trayPresent() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        owner_ = reply ? reply->owner : XCB_NONE;
        std::free(reply);
        if (owner_ != XCB_NONE)
            listenTo(owner_);
        return owner_ != XCB_NONE;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_DESTROY_NOTIFY && owner_ != XCB_NONE &&
            static_cast<const xcb_destroy_notify_event_t*>(message)->window == owner_) {
            owner_ = XCB_NONE;
            gone_();
        } else if (type == XCB_CLIENT_MESSAGE) {
            const auto* notice = static_cast<const xcb_client_message_event_t*>(message);
            if (notice->type == manager_ && notice->format == 32 && notice->data.data32[1] == selection_) {
                owner_ = notice->data.data32[2];
                listenTo(owner_);
                appeared_();
            }
        }
        return false; // Qt's own tray code hears it as well
    }

private:
    XEmbedWatch(xcb_connection_t* connection, std::function<void()> appeared, std::function<void()> gone)
        : connection_(connection), appeared_(std::move(appeared)), gone_(std::move(gone)) {
        // The screen that the display name names, as Qt's own connection takes it.
        int screenNumber = 0;
        char* host = nullptr;
        int display = 0;
        if (xcb_parse_display(nullptr, &host, &display, &screenNumber) == 0)
            screenNumber = 0;
        std::free(host);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
        for (int i = 0; i < screenNumber && screens.rem > 1; ++i)
            xcb_screen_next(&screens);
        const xcb_window_t root = screens.data->root;
        selection_ = atom("_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
        manager_ = atom("MANAGER");

        // The announcement goes to the root window's structure listeners: join them. Then the present
        // owner is asked, so none is missed.
        listenTo(root);
        qGuiApp->installNativeEventFilter(this); // the destructor of the base removes it
    }

    // Joins the window's structure listeners, keeping the events Qt already listens to there: the
    // root window's for a tray's announcement, a tray's own for its end.
    void listenTo(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
        if (!attributes)
            return; // gone already
        const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }

    xcb_atom_t atom(const QByteArray& name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        std::free(reply);
        return value;
    }

    xcb_connection_t* connection_;
    std::function<void()> appeared_;
    std::function<void()> gone_;
    xcb_window_t owner_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t manager_ = XCB_NONE;
};

#else

class TrayHosts::XEmbedWatch {};

#endif

TrayHosts::TrayHosts(QObject* parent) : QObject(parent) {
#ifdef Q_OS_MACOS
    // The menu bar is always there, under the Cocoa platform; the offscreen one (tests) has no tray.
    menuBar_ = QGuiApplication::platformName() == QLatin1String("cocoa");
#else
    watchStatusNotifierHosts();
#ifdef TARVOLIN_XCB
    // With a host there the item docks on D-Bus at once: the X server need not be asked.
    if (!statusNotifierHost_) {
        xembed_ = XEmbedWatch::start([this] { noteXEmbedTray(); }, [this] { noteGone(xembedTray_); });
        xembedTray_ = xembed_ && xembed_->trayPresent();
    }
#endif
#endif
}

TrayHosts::~TrayHosts() = default;

void TrayHosts::watchStatusNotifierHosts() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // A watcher that appears (or comes back) may already have its host; a host may also register
    // later with a watcher that is already there.
    auto* watcher = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        triesLeft_ = 20;
        askWhetherAHostIsRegistered(false);
    });
    // With its watcher gone, no host shows the item until a watcher comes back and a host with it.
    auto* ending = new QDBusServiceWatcher(watcherService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(ending, &QDBusServiceWatcher::serviceUnregistered, this, [this] { noteGone(statusNotifierHost_); });
    askWhetherAHostIsRegistered(true);
    if (statusNotifierHost_) {
        // Listening to the watcher by its name asks the bus for the name's owner, and waits: with a
        // host there the icon goes up first. A watcher that comes back is heard above meanwhile.
        QTimer::singleShot(0, this, &TrayHosts::listenForHosts);
        return;
    }
    listenForHosts();
    // A host that registered between the answer and the listening is heard of this way.
    triesLeft_ = 1;
    askWhetherAHostIsRegistered(false);
}

void TrayHosts::listenForHosts() {
    QDBusConnection::sessionBus().connect(watcherService, watcherPath, watcherService,
                                          QStringLiteral("StatusNotifierHostRegistered"), this,
                                          SLOT(onHostRegistered()));
}

void TrayHosts::askWhetherAHostIsRegistered(bool wait) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false); // a tray is the desktop's to start, never ours
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait) {
        const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
            reply.arguments().constFirst().value<QDBusVariant>().variant().toBool())
            statusNotifierHost_ = true;
        return;
    }
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(get, 5000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        call->deleteLater();
        if (reply.isValid()) {
            if (reply.value().variant().toBool())
                noteStatusNotifierHost();
            return;
        }
        // A watcher may take its name a moment before it answers on it: ask again shortly, a few
        // times, unless it is gone already.
        const QDBusError error = reply.error();
        const bool gone = error.type() == QDBusError::ServiceUnknown ||
                          error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
        if (!gone && --triesLeft_ > 0)
            QTimer::singleShot(100, this, [this] { askWhetherAHostIsRegistered(false); });
    });
}

void TrayHosts::onHostRegistered() {
    noteStatusNotifierHost();
}

void TrayHosts::noteStatusNotifierHost() {
    const bool before = present();
    const bool was = std::exchange(statusNotifierHost_, true);
    if (!before)
        Q_EMIT appeared();
    if (!was)
        Q_EMIT changed();
    Q_EMIT statusNotifierHostRegistered();
}

void TrayHosts::noteGone(bool& which) {
    if (!which)
        return;
    which = false;
    Q_EMIT disappeared();
    Q_EMIT changed();
}

void TrayHosts::noteXEmbedTray() {
    const bool before = present();
    const bool was = std::exchange(xembedTray_, true);
    if (!before)
        Q_EMIT appeared();
    if (!was)
        Q_EMIT changed();
}

} // namespace tarvolin
