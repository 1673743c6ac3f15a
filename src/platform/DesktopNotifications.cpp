/*
 * Sends notices to the notification server over the session bus without waiting for its answer.
 * notify builds the message, escapes the body and leaves a watcher behind that reports a refusal
 * later through the caller's callback; available is a separate question that notify does not ask.
 */
#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QVariantMap>

namespace tarvolin {

namespace {

const QString server = QStringLiteral("org.freedesktop.Notifications");

// A server may read the body as markup: the text must come through as it stands.
QString asBodyText(QString text) {
    // The ampersand must go first: replaced last, it would turn the "&lt;" made from "<" into
    // "&amp;lt;".
    return text.replace(u'&', QLatin1String("&amp;"))
        .replace(u'<', QLatin1String("&lt;"))
        .replace(u'>', QLatin1String("&gt;"));
}

} // namespace

bool DesktopNotifications::available() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    return bus.interface()->isServiceRegistered(server).value() ||
           bus.interface()->activatableServiceNames().value().contains(server);
}

void DesktopNotifications::notify(const QString& headline, const QString& text, std::function<void()> failed) {
    QDBusMessage notify = QDBusMessage::createMethodCall(server, QStringLiteral("/org/freedesktop/Notifications"),
                                                         server, QStringLiteral("Notify"));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), desktopEntry},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}, // normal: it passes by itself
    };
    // The zero id replaces no earlier notice, and -1 leaves the display time to the server.
    notify << QGuiApplication::applicationDisplayName() << uint(0) << desktopEntry << headline << asBodyText(text)
           << QStringList() << hints << int(-1);
    // The application owns the watcher until the reply arrives, so the caller need not keep
    // anything alive; the handler then deletes it.
    auto* pending =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(notify), QCoreApplication::instance());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, pending,
                     [failed = std::move(failed)](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         // An empty callback is allowed and skipped.
                         if (QDBusPendingReply<uint>(*call).isError() && failed)
                             failed();
                     });
}

} // namespace tarvolin
