#include "ui/PreferencesWindow.h"
#include "ui/Accessibility.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

namespace tarvolin {

PreferencesWindow::PreferencesWindow() {
    // Before the first control exists: Qt asks for a control's accessible as it is set up, and keeps it.
    accessibility::install();
    ui.setupUi(this);
    accessibility::reportItemAvailability(*ui.optionClientBrowser);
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
