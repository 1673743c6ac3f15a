#pragma once

#include "ui_PreferencesWindow.h"

#include <QWidget>

class QKeyEvent;
class QMenu;
class QMenuBar;

namespace tarvolin {

/// The Preferences window as its description lays it out. Closing it only hides it.
class PreferencesWindow final : public QWidget {
    Q_OBJECT
public:
    PreferencesWindow();

    Ui::PreferencesWindow ui;

    /// Gives the window a menu bar with the launcher's commands, for a desktop without a tray.
    void showCommandsMenu(QMenu* commands);
    bool hasCommandsMenu() const { return commandsBar_ != nullptr; }

protected:
    /// Escape closes the window, as it closes any dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QMenuBar* commandsBar_ = nullptr;
};

} // namespace tarvolin
