#include "core/AppDelegate.h"
#include "ui/MenuIcon.h"
#include "ui/PreferencesWindow.h"

#include <QApplication>
#include <QCursor>

#include <utility>

namespace tarvolin {

namespace {

// A whole sentence for each state, so that each language says it its own way.
QString serviceStateToolTip(ServiceState state) {
    switch (state) {
    case ServiceState::Stopped:
        break;
    case ServiceState::Starting:
        return AppDelegate::tr("Tarvolin service: starting");
    case ServiceState::Running:
        return AppDelegate::tr("Tarvolin service: running");
    case ServiceState::Stopping:
        return AppDelegate::tr("Tarvolin service: stopping");
    }
    return AppDelegate::tr("Tarvolin service: stopped");
}

} // namespace

StatusBar StatusBar::showingStoppedItem() {
    StatusBar bar;
    bar.shownAhead_ = std::make_unique<StatusItem>();
    // The picture and tooltip that statusItemUpdate gives a stopped service: they stay as they are.
    bar.shownAhead_->setIcon(menuIcon(ServiceShown::Stopped));
    bar.shownAhead_->setToolTip(serviceStateToolTip(ServiceState::Stopped));
    bar.shownAhead_->show();
    return bar;
}

std::unique_ptr<StatusItem> StatusBar::statusItemWithVariableLength() {
    if (shownAhead_)
        return std::move(shownAhead_);
    return std::make_unique<StatusItem>();
}

void AppDelegate::awakeFromNib() {
    // A QMenu never enables or disables its entries by itself: what the launcher sets is what shows.
    statusBarItem = statusBar.statusItemWithVariableLength();

    menuItemService.setTitle(tr("Start Service"));
    menu->addAction(menuItemService.qaction());
    menuItemConsole.setTitle(tr("Show Console"));
    menuItemConsole.setAction(&AppDelegate::showConsole); // shown and enabled for the whole run
    menu->addAction(menuItemConsole.qaction());
    menu->addSeparator();
    menuItemTarvolin.setTitle(tr("Open Tarvolin"));
    menuItemTarvolin.setAction(&AppDelegate::openTarvolin);
    menu->addAction(menuItemTarvolin.qaction());
    menuItemRunner.setTitle(tr("Open Runner"));
    menuItemRunner.setAction(&AppDelegate::openRunner);
    menu->addAction(menuItemRunner.qaction());
    menuItemRunner.setEnabled(false);
    menuItemScheduler.setTitle(tr("Open Scheduler"));
    menuItemScheduler.setAction(&AppDelegate::openScheduler);
    menu->addAction(menuItemScheduler.qaction());
    menu->addSeparator();
    menuItemPrefs.setTitle(tr("Preferences"));
    menuItemPrefs.setAction(&AppDelegate::Preferences);
    menu->addAction(menuItemPrefs.qaction());
    menu->addSeparator();
    menuItemQuit.setTitle(tr("Quit"));
    menuItemQuit.setAction(&AppDelegate::quitApplication);
    menu->addAction(menuItemQuit.qaction());
    // Every entry stays in this menu: macOS would move "Preferences" and "Quit" to the application menu.
    for (QAction* entry : menu->actions())
        entry->setMenuRole(QAction::NoRole);
    // Attached whole: an item already on a D-Bus tray would announce each entry as it came. The event
    // loop has not run yet, so no click on the icon finds it without its menu.
    statusBarItem->setContextMenu(menu.get());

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
    // A stopping service keeps the running picture (its processes still run); the tooltip tells.
    const ServiceState state = serviceState();
    const QString toolTip = serviceStateToolTip(state);
    if (toolTip == statusBarItem->toolTip() && !statusBarItem->icon().isNull())
        return; // unchanged: a tray host is told of a new icon only when there is one
    const ServiceShown shown = state == ServiceState::Starting  ? ServiceShown::Starting
                               : state == ServiceState::Stopped ? ServiceShown::Stopped
                                                                : ServiceShown::Running;
    statusBarItem->setIcon(menuIcon(shown));
    statusBarItem->setToolTip(toolTip);
}

} // namespace tarvolin
