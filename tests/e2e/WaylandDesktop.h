#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

#include <memory>
#include <optional>
#include <vector>

namespace tarvolin::e2e {

/**
 * A headless Wayland desktop of the test's own: sway (wlroots, headless backend, software
 * rendering), waybar with only its tray as the panel, and a session bus for them. sway refuses to
 * run as root, so when the test runs as root the whole desktop, the launcher included, runs as an
 * unprivileged user found or made for it; the bus lets that user and the test's own user in, no one
 * else. The test reads the bus as a tray host does.
 */
class WaylandDesktop {
public:
    /// The name of the user the desktop runs as when the test runs as root.
    static constexpr const char* userName = "tarvolin-e2e";

    WaylandDesktop();
    ~WaylandDesktop();
    WaylandDesktop(const WaylandDesktop&) = delete;
    WaylandDesktop& operator=(const WaylandDesktop&) = delete;

    /// Whether the compositor runs; otherwise why not.
    bool isReady() const { return problem_.isEmpty(); }
    QString problem() const { return problem_; }
    /// The test's connection to the desktop's bus.
    QDBusConnection bus() const { return QDBusConnection(connectionName_); }

    /// Starts the panel; whether its tray host registered.
    bool startPanel();
    /// Ends the panel, as one that quits or crashes.
    void stopPanel();

    /// Starts the launcher (a copy the desktop's user can run) with its settings under configHome().
    bool startLauncher();
    qint64 launcherPid() const { return launcher_.processId(); }
    QString configHome() const { return root_.filePath(QStringLiteral("config")); }
    /// Makes a file or folder made by the test the desktop user's.
    void handOver(const QString& path) const;
    bool launcherRunning() const { return launcher_.state() == QProcess::Running; }

    /// A window of the launcher's as sway holds it.
    struct Window {
        QString title;
        bool floating = false;
        QRect rect;
    };
    /// The launcher's windows that sway shows now.
    std::vector<Window> launcherWindows();
    /// Types the keys into the focused window as a keyboard would (wtype's arguments).
    bool type(const QStringList& arguments);

private:
    void start(QProcess& process, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& extra);
    QProcessEnvironment desktopEnvironment() const;
    /// Runs a program on the desktop, as its user, to its end; its output.
    QByteArray run(const QString& program, const QStringList& arguments);

    QTemporaryDir root_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    QProcess bus_;
    QString connectionName_;
    QString busAddress_;
    QProcess compositor_;
    QProcess panel_;
    QProcess launcher_;
    QString waylandDisplay_;
    QString problem_;
};

} // namespace tarvolin::e2e
