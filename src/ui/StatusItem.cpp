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
    if (hosts_->present()) {
        dock();
        return;
    }
    // Queued: the notice may come from inside the X event filter that docking removes.
    connect(
        hosts_.get(), &TrayHosts::appeared, this,
        [this] {
            dock();
            Q_EMIT docked();
        },
        Qt::QueuedConnection);
}

void StatusItem::dock() {
    if (trayIcon_)
        return;
    // Qt talks to a D-Bus tray exactly when a host is registered as the first tray icon is made.
    if (hosts_->statusNotifierHost()) {
        // Qt tells a watcher that comes back of the item at once, when the watcher may not answer
        // yet; once the watcher has its host again it surely does, so the item registers anew.
        connect(hosts_.get(), &TrayHosts::statusNotifierHostRegistered, this, [this] {
            trayIcon_->hide();
            trayIcon_->show();
        });
    } else {
        hosts_.reset(); // an XEmbed tray: Qt follows it itself
    }
    trayIcon_ = std::make_unique<QSystemTrayIcon>(icon_);
    trayIcon_->setToolTip(toolTip_);
    if (menu_)
        trayIcon_->setContextMenu(menu_);
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, &StatusItem::activated);
    trayIcon_->show();
}

bool StatusItem::isSystemTrayAvailable() const {
    return trayIcon_ && QSystemTrayIcon::isSystemTrayAvailable();
}

bool StatusItem::supportsMessages() const {
    return trayIcon_ && QSystemTrayIcon::supportsMessages();
}

void StatusItem::showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon) {
    if (trayIcon_)
        trayIcon_->showMessage(title, text, icon);
}

} // namespace tarvolin
