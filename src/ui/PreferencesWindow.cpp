#include "ui/PreferencesWindow.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace tarvolin {

PreferencesWindow::PreferencesWindow() {
    ui.setupUi(this);
}

void PreferencesWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreferencesWindow::showCommandsMenu(QMenu* commands) {
    if (commandsBar_)
        return;
    commandsBar_ = new QMenuBar(this);
    commandsBar_->addMenu(commands);
    ui.windowLayout->setMenuBar(commandsBar_);
}

} // namespace tarvolin
