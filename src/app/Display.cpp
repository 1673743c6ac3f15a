#include "app/Display.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace tarvolin::app {

namespace {

// A local X display ":N" or ":N.S" is served by the socket /tmp/.X11-unix/XN.
bool localXServerListens(const QByteArray& display) {
    if (!display.startsWith(':'))
        return true; // a remote or otherwise named display: let Qt try it
    QByteArray number = display.mid(1);
    if (const qsizetype dot = number.indexOf('.'); dot >= 0)
        number.truncate(dot);
    return QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number));
}

} // namespace

QString missingDisplayReason() {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
#ifdef Q_OS_MACOS
    if (platform.isEmpty())
        platform = "cocoa"; // Qt's own there: it reaches the window server without any DISPLAY
#endif
    const QByteArray x = qgetenv("DISPLAY");
    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    const bool wantsX = platform.isEmpty() || platform.startsWith("xcb");
    const bool wantsWayland = platform.isEmpty() || platform.startsWith("wayland");
    if (!wantsX && !wantsWayland)
        return {}; // cocoa, offscreen, vnc and the like need no display
    if (wantsWayland && !wayland.isEmpty())
        return {};
    if (wantsX && !x.isEmpty()) {
        if (localXServerListens(x))
            return {};
        return QCoreApplication::translate("tarvolin::Display",
                                           "Tarvolin Launcher needs a graphical desktop, but no X server answers on "
                                           "display %1.")
            .arg(QString::fromLocal8Bit(x));
    }
    return QCoreApplication::translate("tarvolin::Display", "Tarvolin Launcher needs a graphical desktop, and none "
                                                            "was found (neither DISPLAY nor WAYLAND_DISPLAY is set).");
}

bool hasSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

void avoidBusAutolaunch() {
    if (!hasSessionBus())
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}

} // namespace tarvolin::app
