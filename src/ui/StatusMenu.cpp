#include "core/AppDelegate.h"
#include "ui/MenuIcon.h"
#include "ui/PreferencesWindow.h"

#include <QCursor>

namespace tarvolin {

std::unique_ptr<QSystemTrayIcon> StatusBar::statusItemWithVariableLength() const {
    return std::make_unique<QSystemTrayIcon>();
}

void AppDelegate::awakeFromNib() {
    const QIcon icon = menuIcon();
    // A QMenu never enables or disables its entries by itself: what the launcher sets is what shows.
    statusBarItem = statusBar.statusItemWithVariableLength();
    statusBarItem->setContextMenu(menu.get());
    statusBarItem->setIcon(icon);
    statusBarItem->setToolTip(QStringLiteral("Tarvolin Launcher"));

    menuItemService.setTitle(QStringLiteral("Start Service"));
    menu->addAction(menuItemService.qaction());
    menuItemConsole.setTitle(QStringLiteral("Show Console"));
    menuItemConsole.setAction(&AppDelegate::showConsole);
    menuItemConsole.setHidden(true);
    menu->addAction(menuItemConsole.qaction());
    menu->addSeparator();
    menuItemTarvolin.setTitle(QStringLiteral("Open Tarvolin"));
    menuItemTarvolin.setAction(&AppDelegate::openTarvolin);
    menu->addAction(menuItemTarvolin.qaction());
    menuItemRunner.setTitle(QStringLiteral("Open Runner"));
    menuItemRunner.setAction(&AppDelegate::openRunner);
    menu->addAction(menuItemRunner.qaction());
    menuItemRunner.setEnabled(false);
    menuItemScheduler.setTitle(QStringLiteral("Open Scheduler"));
    menuItemScheduler.setAction(&AppDelegate::openScheduler);
    menu->addAction(menuItemScheduler.qaction());
    menu->addSeparator();
    menuItemPrefs.setTitle(QStringLiteral("Preferences"));
    menuItemPrefs.setAction(&AppDelegate::Preferences);
    menu->addAction(menuItemPrefs.qaction());
    menu->addSeparator();
    menuItemQuit.setTitle(QStringLiteral("Quit"));
    menuItemQuit.setAction(&AppDelegate::quitApplication);
    menu->addAction(menuItemQuit.qaction());

    // A left click opens the same menu: some trays only pass clicks on.
    connect(statusBarItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            menu->popup(QCursor::pos());
    });
    statusBarItem->show(); // docks now, or as soon as a tray appears

    // Without a tray the commands stay reachable from the Preferences window's menu bar.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        menu->setTitle(QStringLiteral("&Launcher"));
        windowDescription_->showCommandsMenu(menu.get());
    }
    menuItemServiceUpdate();
}

} // namespace tarvolin
