#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace tarvolin {

class TrayHosts;

/**
 * The launcher's item in the tray: its icon, tooltip and menu. Qt picks the way it talks to the tray
 * once per process, when its first tray icon is made, and a StatusNotifierItem host that appears
 * after that is never told of the icon. So the tray icon is made only once a tray is there: at once
 * when there is one, else as soon as one appears. Qt follows an XEmbed tray that restarts itself; an
 * item on D-Bus registers anew whenever a host registers, since Qt's own attempt may reach a
 * restarted watcher before it answers. Qt keeps the way it picked: an icon docked in an XEmbed tray
 * does not move to a StatusNotifierItem host that appears later, nor the other way round.
 */
class StatusItem final : public QObject {
    Q_OBJECT
public:
    explicit StatusItem(QObject* parent = nullptr);
    ~StatusItem() override;

    void setIcon(const QIcon& icon);
    QIcon icon() const { return icon_; }
    void setToolTip(const QString& toolTip);
    QString toolTip() const { return toolTip_; }
    void setContextMenu(QMenu* menu);
    QMenu* contextMenu() const { return menu_; }

    /// Docks the item now, or as soon as a tray appears.
    void show();
    /// Whether the item was asked to show (it may still be waiting for a tray).
    bool isVisible() const { return shown_; }
    /// Whether the item is in a tray now: the tray it docked in first is there (Qt keeps to that kind).
    bool isDocked() const { return inTray_; }
    /// Whether a tray shows the item now; never asks Qt before the item has docked, since Qt's
    /// answer would fix its choice of tray for the rest of the run.
    bool isSystemTrayAvailable() const;
    /// Whether the tray shows a message of the item's own without changing the item meanwhile.
    bool supportsMessages() const;
    void showMessage(const QString& title, const QString& text, QSystemTrayIcon::MessageIcon icon);

Q_SIGNALS:
    void activated(QSystemTrayIcon::ActivationReason reason);
    /// A tray appeared after the item was shown, or came back, and the item is in it now.
    void docked();
    /// The tray the item was in went away: nothing shows the item until it comes back.
    void undocked();

private:
    void dock();
    /// Brings isDocked() in line with the trays there are, and tells of a change.
    void followTray();

    QIcon icon_;
    QString toolTip_;
    QPointer<QMenu> menu_;
    bool shown_ = false;
    bool inTray_ = false;
    bool onStatusNotifierHost_ = false; ///< the kind of tray Qt picked when the icon was made
    std::unique_ptr<TrayHosts> hosts_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_; // after hosts_: it goes first
};

} // namespace tarvolin
