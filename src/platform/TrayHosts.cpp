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
    static std::unique_ptr<XEmbedWatch> start(std::function<void()> appeared) {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection())
            return nullptr;
        return std::unique_ptr<XEmbedWatch>(new XEmbedWatch(x11->connection(), std::move(appeared)));
    }

    ~XEmbedWatch() override = default;

    bool trayPresent() const {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
        const bool owned = reply && reply->owner != XCB_NONE;
        std::free(reply);
        return owned;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* notice = static_cast<const xcb_client_message_event_t*>(message);
        if (notice->type == manager_ && notice->format == 32 && notice->data.data32[1] == selection_)
            appeared_();
        return false; // Qt's own tray code hears it as well
    }

private:
    XEmbedWatch(xcb_connection_t* connection, std::function<void()> appeared)
        : connection_(connection), appeared_(std::move(appeared)) {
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

        // The announcement goes to the root window's structure listeners: join them, keeping the
        // events Qt already listens to there. Then the present owner is asked, so none is missed.
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, root), nullptr);
        const uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        std::free(attributes);
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        qGuiApp->installNativeEventFilter(this); // the destructor of the base removes it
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
        xembed_ = XEmbedWatch::start([this] { noteXEmbedTray(); });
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
    bus.connect(watcherService, watcherPath, watcherService, QStringLiteral("StatusNotifierHostRegistered"), this,
                SLOT(onHostRegistered()));
    askWhetherAHostIsRegistered(true);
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
    statusNotifierHost_ = true;
    if (!before)
        Q_EMIT appeared();
    Q_EMIT statusNotifierHostRegistered();
}

void TrayHosts::noteXEmbedTray() {
    const bool before = present();
    xembedTray_ = true;
    if (!before)
        Q_EMIT appeared();
}

} // namespace tarvolin
