#include "core/AppDelegate.h"
#include "ui/MenuIcon.h"
#include "ui/PreferencesWindow.h"

#include <QApplication>
#include <QCursor>

#include <utility>

namespace tarvolin {

std::unique_ptr<StatusItem> StatusBar::statusItemWithVariableLength() const {
    return std::make_unique<StatusItem>();
}

void AppDelegate::awakeFromNib() {
    // A QMenu never enables or disables its entries by itself: what the launcher sets is what shows.
    statusBarItem = statusBar.statusItemWithVariableLength();
    statusBarItem->setContextMenu(menu.get());

    menuItemService.setTitle(QStringLiteral("Start Service"));
    menu->addAction(menuItemService.qaction());
    menuItemConsole.setTitle(QStringLiteral("Show Console"));
    menuItemConsole.setAction(&AppDelegate::showConsole); // shown and enabled for the whole run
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
    // Every entry stays in this menu: macOS would move "Preferences" and "Quit" to the application menu.
    for (QAction* entry : menu->actions())
        entry->setMenuRole(QAction::NoRole);

#ifndef Q_OS_MACOS
    // A left click opens the same menu: some trays only pass clicks on. The macOS menu bar opens the
    // menu itself on any click, so there it would open twice. Wayland tells no program where the
    // pointer is, and a menu without a place becomes a window of its own: there a left click does
    // what the panel asks, it activates the launcher, which shows Preferences.
    const bool pointerKnown = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    connect(statusBarItem.get(), &StatusItem::activated, this,
            [this, pointerKnown](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger)
                    return;
                if (pointerKnown)
                    menu->popup(QCursor::pos());
                else
                    Preferences(this);
            });
#endif
    menuItemServiceUpdate(); // the icon and tooltip too
    statusBarItem->show();   // docks now, or as soon as a tray appears

    // Without a tray the commands stay reachable from the Preferences window's menu bar, which goes
    // once a tray carries them and comes back if the tray goes.
    connect(statusBarItem.get(), &StatusItem::docked, this, &AppDelegate::followTray);
    connect(statusBarItem.get(), &StatusItem::undocked, this, &AppDelegate::followTray);
    followTray(); // docked at once when a tray is there; asking Qt costs a bus connection
}

void AppDelegate::followTray() {
    if (!statusBarItem->isDocked()) {
        windowDescription_->showCommandsMenu(menu->actions());
        return;
    }
    windowDescription_->hideCommandsMenu();
    // A window that stood in for the missing tray has done its part; one the user asked for stays,
    // and so does one that a dialog of the user's is open over.
    if (std::exchange(shownForWantOfTray_, false) && !QApplication::activeModalWidget())
        window->hide();
}

void AppDelegate::statusItemUpdate() {
    const bool running = tarvolinService->isRunning();
    const QString toolTip =
        running ? QStringLiteral("Tarvolin service: running") : QStringLiteral("Tarvolin service: stopped");
    if (toolTip == statusBarItem->toolTip() && !statusBarItem->icon().isNull())
        return; // unchanged: a tray host is told of a new icon only when there is one
    statusBarItem->setIcon(menuIcon(running ? ServiceShown::Running : ServiceShown::Stopped));
    statusBarItem->setToolTip(toolTip);
}

} // namespace tarvolin
