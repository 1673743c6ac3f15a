#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarvolin::e2e {

/// One entry of a D-Bus menu.
struct MenuEntry {
    int id = 0;
    QString label;
    bool enabled = true;
    bool visible = true;
    bool separator = false;
};

/// A headless desktop of the test's own: an X server, and a tray host on the test's session bus.
class Desktop {
public:
    enum class Tray {
        StatusNotifierHost, ///< a StatusNotifierItem watcher with a registered host, from the start
        None,               ///< no tray until the test starts one
    };
    explicit Desktop(Tray tray = Tray::StatusNotifierHost);
    ~Desktop();
    bool isReady() const { return !display_.isEmpty() && (tray_ == Tray::None || watcherReady_); }
    QString display() const { return display_; }

    /// Starts a StatusNotifierItem watcher and registers a host with it; whether the host is registered.
    bool startStatusNotifierHost();
    /// Ends the watcher, as a panel that quits or crashes.
    void stopStatusNotifierHost();
    /// Starts an XEmbed system tray (trayer) on the display.
    bool startXEmbedTray();
    /// Ends the XEmbed tray, as a panel that quits or crashes.
    void stopXEmbedTray();
    /// Starts a notification server (dunst) on the display and the test's bus; whether it took its name.
    bool startNotificationServer();
    /// How many notifications the server shows now.
    int notificationsOnScreen() const;
    /// The notifications the server has shown, oldest first, as "application|summary|body"; closes
    /// those on screen to read them.
    QStringList notificationsShown() const;
    /// Runs an X client on the display to its end; its standard output.
    QByteArray runOnDisplay(const QString& program, const QStringList& arguments) const;

private:
    const Tray tray_;
    QProcess xserver_;
    QProcess watcher_;
    QProcess xembedTray_;
    QProcess notificationServer_;
    QString display_;
    bool watcherReady_ = false;
};

/// A status item as a tray host sees it over D-Bus.
struct TrayItem {
    QString service; ///< the item's bus name
    std::optional<QString> toolTip;
    std::optional<QString> status; ///< "Active", "Passive" or "NeedsAttention"
    /// The IconPixmap of the given size (the largest when there is none of that size).
    std::optional<QImage> icon;
};

/// The bus name of the status item that the process registered with the watcher, if any.
std::optional<QString> trayItemOf(const QDBusConnection& bus, qint64 pid);
/// Reads the item's tooltip title and its icon of the given size.
TrayItem readTrayItem(const QDBusConnection& bus, const QString& service, int iconSize = 22);
std::optional<std::vector<MenuEntry>> trayMenu(const QDBusConnection& bus, const QString& service);
/// Clicks the item's menu entry with that label, as a tray host does.
bool clickTrayEntry(const QDBusConnection& bus, const QString& service, const QString& label);

/// An accessible object: what a screen reader sees of a window or a control.
struct Accessible {
    QString service;
    QDBusObjectPath path;
};

/// The launcher binary (or another tray program), run for real on the desktop.
class Launcher {
public:
    explicit Launcher(const Desktop& desktop, QString program = QStringLiteral(LAUNCHER_BINARY));
    /// Whether the program talks to the accessibility bus (on by default, so tests can read windows).
    void setAccessibility(bool on) { accessibility = on; }
    /// Sets (or, with nothing, removes) a variable of the environment the launcher starts with.
    void setEnvironment(const QString& name, const std::optional<QString>& value) { overrides_[name] = value; }
    /// The command-line arguments start() gives it.
    void setArguments(const QStringList& arguments) { arguments_ = arguments; }
    ~Launcher();

    bool start();
    qint64 pid() const { return process_.processId(); }
    QProcess& process() { return process_; }
    /// Runs a second launcher on the same desktop to its end; its exit status.
    int runSecond(const QStringList& arguments = {});

    // The tray menu, read and clicked over D-Bus as a tray host does.
    std::optional<std::vector<MenuEntry>> menu();
    bool click(const QString& label);
    /// The status item's tooltip and icon; nothing while it is not registered with a watcher.
    std::optional<TrayItem> trayItem();
    /// Whether the launcher's icon is docked in an XEmbed tray (its window inside the tray's).
    bool dockedInXEmbedTray() const;

    // The windows, read over the accessibility bus as a screen reader does.
    /// The texts of every alert on screen, one list of label texts per alert.
    std::vector<QStringList> alerts();
    /// Presses the "OK" button of the alert on screen.
    bool dismissAlert();
    /// Whether a window whose title holds the text is on screen.
    bool windowShowing(const QString& titlePart);
    /// The text of the text field of that name in the window whose title holds `titlePart`, if there is one.
    std::optional<QString> textIn(const QString& titlePart, const QString& field);
    /// Whether the checkbox with that label is checked; nothing when there is no such box on screen.
    std::optional<bool> checkboxChecked(const QString& label);
    /// Presses the button with that label in a window on screen.
    bool press(const QString& button);
    /// Types the path into the folder chooser on screen and presses its button with the given label.
    bool answerFolderChooser(const QString& path, const QString& button);

    /// Processes whose parent is the launcher.
    std::vector<qint64> children() const;

    // The keyboard and the mouse, as xdotool drives them on the X display.
    /// Gives the launcher's window with that title the keyboard and types the keys (xdotool names).
    bool typeInto(const QString& title, const QStringList& keys);
    /// Clicks the middle of the control of that role and name in a window on screen.
    bool clickOn(const QString& role, const QString& name);
    /// Whether a window on screen whose title holds the text has a menu bar.
    bool windowHasMenuBar(const QString& titlePart);
    /// The screen rectangles of the window whose title holds the text and of a control in it.
    std::optional<std::pair<QRect, QRect>> windowAndControl(const QString& titlePart, const QString& role,
                                                            const QString& name);

private:
    std::optional<QString> trayService();
    bool connectAccessibility();
    std::vector<Accessible> childrenOf(const Accessible& node);
    QString nameOf(const Accessible& node);
    QString roleOf(const Accessible& node);
    quint64 statesOf(const Accessible& node);
    std::optional<QRect> extentsOf(const Accessible& node);
    std::vector<Accessible> findAll(const Accessible& root, const QString& role, int depth = 12);
    std::optional<Accessible> application();
    bool doAction(const Accessible& node);
    /// The launcher's windows on screen, of that role (any role when empty).
    std::vector<Accessible> showingWindows(const QString& role = {});
    bool pressIn(const Accessible& window, const QString& button);

    const Desktop& desktop_;
    const QString program_;
    bool accessibility = true;
    QProcess process_;
    QProcessEnvironment environment_;
    std::map<QString, std::optional<QString>> overrides_;
    QStringList arguments_;
    std::unique_ptr<QDBusConnection> accessibility_;
};

} // namespace tarvolin::e2e
