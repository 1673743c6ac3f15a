#include "ui/PreferencesWindow.h"

#include <QMenu>
#include <QMenuBar>

namespace tarvolin {

PreferencesWindow::PreferencesWindow() {
    ui.setupUi(this);
}

void PreferencesWindow::showCommandsMenu(QMenu* commands) {
    if (commandsBar_)
        return;
    commandsBar_ = new QMenuBar(this);
    commandsBar_->addMenu(commands);
    ui.windowLayout->setMenuBar(commandsBar_);
}

} // namespace tarvolin
