#pragma once

#include <QString>

namespace tarvolin::app {

/// Nothing when the launcher can reach a display; otherwise one plain sentence that says why not.
QString missingDisplayReason();

/// Keeps Qt and GIO from starting a private D-Bus daemon of their own (which would outlive the
/// launcher) when the desktop gives no session bus.
void avoidBusAutolaunch();

/// Whether the desktop gives a session bus (without starting one).
bool hasSessionBus();

} // namespace tarvolin::app
