#include "ui/StatusItem.h"

#include "platform/TrayHosts.h"

#include <QMenu>

namespace tarvolin {

StatusItem::StatusItem(QObject* parent) : QObject(parent) {}

StatusItem::~StatusItem() = default;

void StatusItem::setIcon(const QIcon& icon) {
    icon_ = icon;
    if (trayIcon_)
        trayIcon_->setIcon(icon_);
}

void StatusItem::setToolTip(const QString& toolTip) {
    if (toolTip == toolTip_)
        return;
    toolTip_ = toolTip;
    if (trayIcon_)
        trayIcon_->setToolTip(toolTip_);
}

void StatusItem::setContextMenu(QMenu* menu) {
    menu_ = menu;
    if (trayIcon_)
        trayIcon_->setContextMenu(menu);
}

void StatusItem::show() {
    if (shown_)
        return;
    shown_ = true;
    hosts_ = std::make_unique<TrayHosts>();
    // Queued: a notice may come from inside the X event filter that docking changes.
    connect(hosts_.get(), &TrayHosts::changed, this, &StatusItem::followTray, Qt::QueuedConnection);
    if (hosts_->present()) {
        dock();
        inTray_ = true;
    }
}

void StatusItem::followTray() {
    if (!trayIcon_ && hosts_->present())
        dock();
    if (!trayIcon_)
        return;
    const bool inTray = onStatusNotifierHost_ ? hosts_->statusNotifierHost() : hosts_->xembedTray();
    if (inTray == inTray_)
        return;
    inTray_ = inTray;
    if (inTray_)
        Q_EMIT docked();
    else
        Q_EMIT undocked();
}

void StatusItem::dock() {
    if (trayIcon_)
        return;
    // Qt talks to a D-Bus tray exactly when a host is registered as the first tray icon is made.
    onStatusNotifierHost_ = hosts_->statusNotifierHost();
    if (onStatusNotifierHost_) {
        // Qt tells a watcher that comes back of the item at once, when the watcher may not answer
        // yet; once the watcher has its host again it surely does, so the item registers anew.
        connect(hosts_.get(), &TrayHosts::statusNotifierHostRegistered, this, [this] {
            trayIcon_->hide();
            trayIcon_->show();
        });
    }
    trayIcon_ = std::make_unique<QSystemTrayIcon>(icon_);
    trayIcon_->setToolTip(toolTip_);
    if (menu_)
        trayIcon_->setContextMenu(menu_);
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &StatusItem::activated);
    trayIcon_->show();
}

bool StatusItem::isSystemTrayAvailable() const {
    return inTray_ && QSystemTrayIcon::isSystemTrayAvailable();
}

bool StatusItem::supportsMessages() const {
    // On a D-Bus tray Qt hands a message to the notification server and meanwhile turns the item
    // into a warning sign: the launcher talks to that server itself.
    return inTray_ && !onStatusNotifierHost_ && QSystemTrayIcon::supportsMessages();
}

void StatusItem::showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon) {
    if (trayIcon_)
        trayIcon_->showMessage(title, text, icon);
}

} // namespace tarvolin
