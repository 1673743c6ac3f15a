#pragma once

#include <functional>

class QWidget;

// Where the launcher's windows stand among those of other applications, and the application's own
// activation. A menu bar application on macOS is not brought forward by showing a window, so what
// it shows would open behind the front application's windows.
namespace tarvolin::activation {

/// Keeps the window above the ordinary windows of every application, each time it is shown.
void setFloatingLevel(QWidget* window);
/// Shows the window at the front of its level, the launcher made the active application first.
void orderFront(QWidget* window);
/// Makes the launcher the active application, so that the alert or dialog it opens next is in front.
void activateApplication();
/// Calls `reopened` on the main thread when the user opens the running launcher again through the
/// system (on macOS: Finder, Spotlight, `open`). Elsewhere a second start reaches the first one
/// through the single-instance channel, and this does nothing.
void onReopen(std::function<void()> reopened);

} // namespace tarvolin::activation
