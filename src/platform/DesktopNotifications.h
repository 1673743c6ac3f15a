#pragma once

#include <QString>

#include <functional>

namespace tarvolin {

/**
 * The desktop's notification server (org.freedesktop.Notifications on the session bus), spoken to
 * directly rather than through the tray icon: a tray icon that shows a message turns itself into a
 * warning sign for as long as the message lasts, and one in an XEmbed tray would bypass the server
 * for a balloon of its own.
 */
class DesktopNotifications final {
public:
    /// Whether a server runs on the session bus, or would be started by it.
    static bool available();
    /// Shows a passive notice under the launcher's name and icon. `failed` runs on the main thread
    /// when the server does not take it.
    static void notify(const QString& headline, const QString& text, std::function<void()> failed);
};

} // namespace tarvolin
