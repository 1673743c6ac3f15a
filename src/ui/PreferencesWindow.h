#pragma once

#include "ui_PreferencesWindow.h"

#include <QList>
#include <QWidget>

class QAction;
class QKeyEvent;
class QLabel;
class QMenuBar;
class QScrollArea;

namespace tarvolin {

/**
 * The Preferences window as its description lays it out, inside a scroll area. Closing it only hides
 * it. It is a dialog to the window manager (tiling desktops float it) and takes the size of its
 * contents, never more than its screen's free area: what does not fit scrolls.
 */
class PreferencesWindow final : public QWidget {
    Q_OBJECT
public:
    PreferencesWindow();

    Ui::PreferencesWindow ui;

    /// Gives the window a menu bar with the launcher's commands, and a line that says why, for a
    /// desktop without a tray.
    void showCommandsMenu(const QList<QAction*>& commands);
    /// Takes the menu bar and its line away again, once a tray carries the commands.
    void hideCommandsMenu();
    bool hasCommandsMenu() const { return commandsBar_ != nullptr; }
    /// The line that says the desktop has no tray, while it is part of the window.
    QString trayMissingText() const;

    /// The size the window takes on a screen with this free area: its contents' own size, bounded
    /// by the area, with room for a scroll bar where the height is cut.
    QSize fittingSize(const QRect& available) const;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    /// Escape closes the window, as it closes any dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void fitToScreen();

    QWidget* contents_;
    QScrollArea* scrollArea_;
    QLabel* trayMissing_;
    QMenuBar* commandsBar_ = nullptr;
    bool shownOnce_ = false; ///< what is done at the first show only
};

} // namespace tarvolin
