#pragma once

#include <QObject>

#include <memory>

namespace tarvolin {

/**
 * Watches for a tray that a status item can dock in: a StatusNotifierItem host on the session bus
 * (any desktop, Wayland included) or, on X11, an XEmbed system tray. Qt decides once per process,
 * when its first tray icon is made, whether it talks to a D-Bus tray; so the status item makes its
 * icon only once this says a tray is there. Watching costs nothing while idle: a D-Bus match rule and
 * the X server's notice to the root window; a timer runs only for a moment after a watcher appears.
 */
class TrayHosts final : public QObject {
    Q_OBJECT
public:
    explicit TrayHosts(QObject* parent = nullptr);
    ~TrayHosts() override;

    /// Whether a tray is there now, as far as the notices received so far tell.
    bool present() const { return menuBar_ || statusNotifierHost_ || xembedTray_; }
    /// Whether a StatusNotifierItem host is registered: Qt's own test for a D-Bus tray.
    bool statusNotifierHost() const { return statusNotifierHost_; }
    /// Whether an XEmbed system tray manages the display's screen.
    bool xembedTray() const { return xembedTray_; }

Q_SIGNALS:
    /// A tray appeared (present() has just become true).
    void appeared();
    /// A tray went away: a StatusNotifierItem watcher that ended, an XEmbed tray whose window is gone.
    /// Either may still be there, as statusNotifierHost() and xembedTray() tell.
    void disappeared();
    /// statusNotifierHost() or xembedTray() has just changed, either way.
    void changed();
    /// A StatusNotifierItem host registered with a watcher: the first, another, or one that came back
    /// with a restarted watcher.
    void statusNotifierHostRegistered();

private:
    void watchStatusNotifierHosts();
    void listenForHosts();
    void askWhetherAHostIsRegistered(bool wait);
    void noteStatusNotifierHost();
    void noteXEmbedTray();
    void noteGone(bool& which);

    class XEmbedWatch;
    std::unique_ptr<XEmbedWatch> xembed_;
    bool menuBar_ = false;
    bool statusNotifierHost_ = false;
    bool xembedTray_ = false;
    int triesLeft_ = 0; ///< of asking a watcher that has just appeared

private Q_SLOTS:
    void onHostRegistered();
};

} // namespace tarvolin
