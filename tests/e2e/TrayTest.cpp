// The real launcher's status item on an X11 desktop whose tray comes and goes: a StatusNotifierItem
// watcher that starts after the launcher or restarts under it, an XEmbed tray that starts after it,
// and the icon and tooltip as a tray host reads them over D-Bus while the service starts and stops.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "support/Listener.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"
#include "ui/MenuIcon.h"

#include <QDBusConnection>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using e2e::Desktop;
using e2e::TrayItem;
using test::ProductFolder;
using test::waitFor;

/// The X window of the shown Preferences window, as xdotool names it; empty while none shows.
QString preferencesWindowOn(const Desktop& desktop) {
    return QString::fromLatin1(
        desktop
            .runOnDisplay(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                      QStringLiteral("--name"), QStringLiteral("^Preferences")})
            .split('\n')
            .value(0)
            .trimmed());
}

const QString stopped = QStringLiteral("Tarvolin service: stopped");
const QString starting = QStringLiteral("Tarvolin service: starting");
const QString running = QStringLiteral("Tarvolin service: running");

class Tray : public testing::Test {
protected:
    explicit Tray(Desktop::Tray tray = Desktop::Tray::StatusNotifierHost) : desktop(tray) {}
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        Prefs().setValue(folder.path(), keys::tarvolinBasePath);
    }
    /// The item once it is registered with the watcher and its tooltip reads as given.
    std::optional<TrayItem> itemReading(const QString& toolTip) {
        std::optional<TrayItem> item;
        waitFor([&] { return (item = launcher.trayItem()) && item->toolTip == toolTip && item->icon; }, 15s);
        return item && item->toolTip == toolTip ? item : std::nullopt;
    }

    Desktop desktop;
    ProductFolder folder;
    e2e::Launcher launcher{desktop};
};

class LateTray : public Tray {
protected:
    LateTray() : Tray(Desktop::Tray::None) {}
};

TEST_F(LateTray, AStatusNotifierHostThatStartsAfterTheLauncherGetsTheItem) {
    ASSERT_TRUE(launcher.start());
    // No tray: the window carries the commands, and nothing is registered anywhere.
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 15s));
    QThread::msleep(1000);
    ASSERT_TRUE(desktop.startStatusNotifierHost());
    const auto item = itemReading(stopped);
    ASSERT_TRUE(item);
    const auto entries = launcher.menu();
    ASSERT_TRUE(entries && !entries->empty());
    EXPECT_EQ(entries->front().label, QStringLiteral("Start Service"));
    // The commands work through the tray as well. Nothing answers at the folder's address, port 9:
    // the service stays starting.
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    EXPECT_TRUE(itemReading(starting));
}

TEST_F(LateTray, AnXEmbedTrayThatStartsAfterTheLauncherGetsTheIcon) {
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 15s));
    QThread::msleep(1000);
    EXPECT_FALSE(launcher.dockedInXEmbedTray());
    ASSERT_TRUE(desktop.startXEmbedTray());
    EXPECT_TRUE(waitFor([&] { return launcher.dockedInXEmbedTray(); }, 15s));
}

/// A menu as one line: each entry's label and its state, "-" for a separator.
std::string described(const std::vector<e2e::MenuEntry>& entries) {
    QStringList described;
    for (const e2e::MenuEntry& entry : entries)
        described << (entry.separator ? QStringLiteral("-")
                                      : entry.label + QLatin1String(entry.enabled ? "" : " (disabled)") +
                                            QLatin1String(entry.visible ? "" : " (hidden)"));
    return described.join(QStringLiteral(", ")).toStdString();
}

/// What a tray host sees at the moment the item registers, read in the notice's own handler as a host
/// reads it, and every change of the item's icon or tooltip announced after it.
class FirstSight : public QObject {
    Q_OBJECT
public:
    FirstSight() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                    QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(registered(QString)));
        for (const char* change : {"NewIcon", "NewToolTip"})
            bus.connect(QString(), QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                        QLatin1String(change), this, SLOT(changed()));
    }
    std::optional<TrayItem> item;
    std::optional<std::vector<e2e::MenuEntry>> menu;
    int changes = 0; ///< announced after the item registered

public Q_SLOTS:
    void registered(const QString& registration) {
        if (item)
            return;
        const QString service = registration.section(u'/', 0, 0);
        menu = e2e::trayMenu(QDBusConnection::sessionBus(), service);
        item = e2e::readTrayItem(QDBusConnection::sessionBus(), service);
    }
    void changed() {
        if (item)
            ++changes;
    }

private:
    const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
};

// The icon goes to the tray before the rest of the launcher is built: a host that asks at once finds
// the whole menu, and the stopped icon and tooltip, which stay as they are while the start-up ends.
TEST_F(Tray, TheItemIsWholeTheMomentItRegistersAndStaysAsItWas) {
    FirstSight seen;
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return seen.item.has_value(); }, 15s));
    ASSERT_TRUE(seen.menu);
    const std::string first = described(*seen.menu);
    EXPECT_EQ(seen.menu->size(), 10u) << first;
    EXPECT_EQ(first.rfind("Start Service, Show Console, -, Open Tarvolin (disabled), ", 0), 0u) << first;
    EXPECT_EQ(seen.item->toolTip, stopped);
    ASSERT_TRUE(seen.item->icon);

    // The start-up reads the settings and the properties file meanwhile; nothing of that shows on the item.
    waitFor([] { return false; }, 2s);
    const auto later = itemReading(stopped);
    ASSERT_TRUE(later);
    EXPECT_EQ(later->icon, seen.item->icon);
    EXPECT_EQ(seen.changes, 0);
    const auto menuLater = launcher.menu();
    ASSERT_TRUE(menuLater);
    EXPECT_EQ(described(*menuLater), first);
}

TEST_F(Tray, AWatcherThatRestartsGetsTheItemAgain) {
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(itemReading(stopped));
    for (int restart = 0; restart < 2; ++restart) {
        desktop.stopStatusNotifierHost();
        ASSERT_TRUE(desktop.startStatusNotifierHost());
        EXPECT_TRUE(itemReading(stopped)) << "after restart " << restart + 1;
    }
    // The item comes back whole: its menu is there and works.
    const auto entries = launcher.menu();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 10u);
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    EXPECT_TRUE(itemReading(starting)); // nothing answers at port 9
}

TEST_F(Tray, TheIconAndTooltipFollowTheServiceIncludingOneThatEndsByItself) {
    // The service serves its address a while after its start: starting, then running.
    const quint16 port = test::freePort();
    qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
    qputenv("TARVOLIN_TEST_LISTEN_ARGS",
            test::listenerArguments(port, test::Listener::Mode::Http, 2000ms, folder.file(QStringLiteral("/log")))
                .toLocal8Bit());
    ProductFolder listening({QStringLiteral("listen.sh"),
                             QStringLiteral("MAIN_URL=http\\://127.0.0.1\\:%1/tarvolin/\n").arg(port).toUtf8(), false});
    Prefs().setValue(listening.path(), keys::tarvolinBasePath);
    ASSERT_TRUE(launcher.start());
    const auto first = itemReading(stopped);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->icon->size(), QSize(22, 22));

    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    const auto onItsWay = itemReading(starting);
    ASSERT_TRUE(onItsWay);
    EXPECT_NE(onItsWay->icon, first->icon);
    const auto started = itemReading(running);
    ASSERT_TRUE(started);
    EXPECT_NE(started->icon, first->icon);
    EXPECT_NE(started->icon, onItsWay->icon);

    ASSERT_TRUE(launcher.click(QStringLiteral("Stop Service")));
    const auto again = itemReading(stopped);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->icon, first->icon);

    // The service ends without being asked: the icon follows as the menu does.
    ASSERT_TRUE(launcher.click(QStringLiteral("Start Service")));
    ASSERT_TRUE(itemReading(running));
    std::vector<qint64> children;
    ASSERT_TRUE(waitFor([&] { return (children = launcher.children()).size() == 2; })); // shell and watchdog
    const auto shell = std::find_if(children.begin(), children.end(), [](qint64 child) {
        return test::commandLine(pid_t(child)).value(0) == QStringLiteral("/bin/bash");
    });
    ASSERT_NE(shell, children.end());
    ::kill(pid_t(*shell), SIGKILL);
    const auto ended = itemReading(stopped);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->icon, first->icon);
    const auto entries = launcher.menu();
    ASSERT_TRUE(entries && !entries->empty());
    EXPECT_EQ(entries->front().label, QStringLiteral("Start Service"));
}

// A tray that comes late, by either road: before it the window's "Launcher" menu answers the keyboard
// and the mouse; once it docks the menu bar goes, the window that stood in for the tray hides, and
// Alt+L in Preferences opened again does nothing harmful; when the tray goes the menu bar comes back.
class LateTrayKinds : public LateTray, public testing::WithParamInterface<bool> {
protected:
    bool statusNotifier() const { return GetParam(); }
    bool startTray() { return statusNotifier() ? desktop.startStatusNotifierHost() : desktop.startXEmbedTray(); }
    void stopTray() {
        if (statusNotifier())
            desktop.stopStatusNotifierHost();
        else
            desktop.stopXEmbedTray();
    }
    bool docked() { return statusNotifier() ? launcher.trayItem().has_value() : launcher.dockedInXEmbedTray(); }
    bool alive() { return launcher.process().state() == QProcess::Running; }
    bool serviceRuns() { return launcher.children().size() == 2; } // the shell and its watchdog
};

TEST_P(LateTrayKinds, TheWindowsCommandsMenuWorksUntilTheTrayComesGoesWithItAndComesBack) {
    const QString preferences = QStringLiteral("Preferences");
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return launcher.windowHasMenuBar(preferences); }, 15s));
    // By the keyboard: Alt+L opens the menu, Return runs its first entry.
    ASSERT_TRUE(launcher.typeInto(preferences, {QStringLiteral("alt+l"), QStringLiteral("Return")}));
    ASSERT_TRUE(waitFor([&] { return serviceRuns(); }, 10s));
    // By the mouse: a click on "Launcher" opens the menu, a click on its first entry runs it.
    ASSERT_TRUE(launcher.clickOn(QStringLiteral("menu item"), QStringLiteral("Launcher")));
    ASSERT_TRUE(waitFor([&] { return launcher.clickOn(QStringLiteral("menu item"), QStringLiteral("Stop Service")); }));
    ASSERT_TRUE(waitFor([&] { return launcher.children().empty(); }, 15s));

    ASSERT_TRUE(startTray());
    ASSERT_TRUE(waitFor([&] { return docked(); }, 15s));
    // The window stood in for the tray: it goes now.
    EXPECT_TRUE(waitFor([&] { return !launcher.windowShowing(preferences); }, 10s));
    EXPECT_TRUE(alive());

    // Preferences asked for again has no menu bar, and Alt+L in it is harmless.
    ASSERT_EQ(launcher.runSecond(), 0);
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(preferences); }, 10s));
    EXPECT_FALSE(launcher.windowHasMenuBar(preferences));
    ASSERT_TRUE(launcher.typeInto(preferences, {QStringLiteral("alt+l"), QStringLiteral("Return")}));
    QThread::msleep(500);
    ASSERT_TRUE(alive());
    EXPECT_FALSE(serviceRuns());

    // The tray goes: the commands are back in the window, and work.
    stopTray();
    ASSERT_TRUE(waitFor([&] { return launcher.windowHasMenuBar(preferences); }, 15s));
    ASSERT_TRUE(launcher.typeInto(preferences, {QStringLiteral("alt+l"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitFor([&] { return serviceRuns(); }, 10s));
    // And it comes back: the menu bar goes again.
    ASSERT_TRUE(startTray());
    EXPECT_TRUE(waitFor([&] { return docked() && !launcher.windowHasMenuBar(preferences); }, 15s));
    EXPECT_TRUE(launcher.windowShowing(preferences)); // the user had asked for it
    EXPECT_TRUE(alive());
}

INSTANTIATE_TEST_SUITE_P(, LateTrayKinds, testing::Bool(), [](const testing::TestParamInfo<bool>& kind) {
    return kind.param ? "StatusNotifierItem" : "XEmbed";
});

// Only a window that stood in for the missing tray goes when the tray comes.
TEST_F(LateTray, PreferencesHidesWhenTheTrayDocksOnlyIfItWasShownForWantOfATray) {
    struct Case {
        const char* why;
        bool folderStored;
        bool askedForAgain;
        bool staysShown;
    };
    const Case cases[] = {
        {"shown for want of a tray", true, false, false},
        {"asked for again by a second start", true, true, true},
        {"shown for a missing folder", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Desktop late(Desktop::Tray::None);
        ASSERT_TRUE(late.isReady());
        if (c.folderStored)
            Prefs().setValue(folder.path(), keys::tarvolinBasePath);
        else
            Prefs().setValue(std::nullopt, keys::tarvolinBasePath);
        e2e::Launcher started(late);
        ASSERT_TRUE(started.start());
        if (!c.folderStored) {
            ASSERT_TRUE(waitFor([&] { return !started.alerts().empty(); }, 15s));
            ASSERT_TRUE(started.dismissAlert());
        }
        ASSERT_TRUE(waitFor([&] { return started.windowShowing(QStringLiteral("Preferences")); }, 15s));
        if (c.askedForAgain)
            ASSERT_EQ(started.runSecond(), 0);
        ASSERT_TRUE(late.startStatusNotifierHost());
        ASSERT_TRUE(waitFor([&] { return started.trayItem().has_value(); }, 15s));
        ASSERT_TRUE(waitFor([&] { return !started.windowHasMenuBar(QStringLiteral("Preferences")); }, 10s) ||
                    !c.staysShown);
        QThread::msleep(500);
        EXPECT_EQ(started.windowShowing(QStringLiteral("Preferences")), c.staysShown);
    }
}

// Preferences tells the window manager it is a dialog of a fixed size (tiling ones float it then).
TEST_F(LateTray, PreferencesIsADialogOfTheSizeOfItsContents) {
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return launcher.windowShowing(QStringLiteral("Preferences")); }, 15s));
    const QString window = preferencesWindowOn(desktop);
    ASSERT_FALSE(window.isEmpty());
    const QString hints = QString::fromLatin1(desktop.runOnDisplay(
        QStringLiteral("xprop"),
        {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE"), QStringLiteral("WM_NORMAL_HINTS")}));
    EXPECT_TRUE(hints.contains(QStringLiteral("_NET_WM_WINDOW_TYPE_DIALOG"))) << qPrintable(hints);
    const QRegularExpression minimum(QStringLiteral("minimum size: (\\d+) by (\\d+)"));
    const QRegularExpression maximum(QStringLiteral("maximum size: (\\d+) by (\\d+)"));
    const auto least = minimum.match(hints);
    const auto most = maximum.match(hints);
    ASSERT_TRUE(least.hasMatch() && most.hasMatch()) << qPrintable(hints);
    EXPECT_EQ(least.captured(1), most.captured(1));
    EXPECT_EQ(least.captured(2), most.captured(2));
    // The window carries the application's icon for title and task bars.
    EXPECT_FALSE(
        desktop.runOnDisplay(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")})
            .contains("not found"));
    // Without a tray it says so, in one line.
    ASSERT_TRUE(waitFor([&] {
        return launcher
            .windowAndControl(QStringLiteral("Preferences"), QStringLiteral("label"),
                              QStringLiteral("There is no tray on this desktop: the launcher's commands "
                                             "are in its \"Launcher\" menu (on GNOME, the AppIndicator "
                                             "extension shows tray icons)."))
            .has_value();
    }));
}

// On a 1280×800 screen the window fits at every scale: its own size where that fits, scrolling where
// it does not, and the home-page link in view at once wherever the window is not cut.
TEST(PreferencesOnScreen, FitsTheScreenAtEveryScale) {
    struct Case {
        const char* variable;
        const char* value;
        bool linkInViewAtOnce;
    };
    const Case cases[] = {
        {"QT_SCALE_FACTOR", "1", true},
        {"QT_SCALE_FACTOR", "1.5", true},
        {"QT_SCALE_FACTOR", "2", false},
        {"QT_FONT_DPI", "144", true},
    };
    ProductFolder folder;
    Prefs().setValue(folder.path(), keys::tarvolinBasePath);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        Desktop desktop(Desktop::Tray::None);
        ASSERT_TRUE(desktop.isReady());
        e2e::Launcher launcher(desktop);
        launcher.setEnvironment(QString::fromLatin1(c.variable), QString::fromLatin1(c.value));
        ASSERT_TRUE(launcher.start());
        std::optional<std::pair<QRect, QRect>> shown;
        ASSERT_TRUE(waitFor(
            [&] {
                return (shown = launcher.windowAndControl(QStringLiteral("Preferences"), QStringLiteral("link"),
                                                          QStringLiteral("Tarvolin home page")))
                    .has_value();
            },
            15s));
        // The accessibility bus speaks in the scaled pixels: compare the window with the screen
        // as the X server reports it, in its own pixels.
        const QString window = preferencesWindowOn(desktop);
        const QString geometry = QString::fromLatin1(desktop.runOnDisplay(
            QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}));
        const auto number = [&](const char* name) {
            return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(QLatin1String(name)))
                .match(geometry)
                .captured(1)
                .toInt();
        };
        EXPECT_GT(number("WIDTH"), 200) << qPrintable(geometry);
        EXPECT_LE(number("X") + number("WIDTH"), 1280) << qPrintable(geometry);
        EXPECT_LE(number("Y") + number("HEIGHT"), 800) << qPrintable(geometry);
        if (c.linkInViewAtOnce)
            EXPECT_TRUE(shown->first.contains(shown->second)) << "window "
                                                              << qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                .arg(shown->first.x())
                                                                                .arg(shown->first.y())
                                                                                .arg(shown->first.width())
                                                                                .arg(shown->first.height()))
                                                              << ", link "
                                                              << qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                                .arg(shown->second.x())
                                                                                .arg(shown->second.y())
                                                                                .arg(shown->second.width())
                                                                                .arg(shown->second.height()));
    }
}

// With a notification server on the desktop, the end of the service reaches it under the launcher's
// name, whichever tray holds the icon, and the icon keeps showing the state meanwhile.
TEST_P(LateTrayKinds, TheEndOfTheServiceReachesTheDesktopsNotificationServer) {
    ASSERT_TRUE(desktop.startNotificationServer());
    ASSERT_TRUE(startTray());
    ProductFolder endsAtOnce(
        {QStringLiteral("exit-now.sh"), QByteArray("MAIN_URL=http\\://127.0.0.1\\:9/t/\n"), false});
    Prefs().setValue(endsAtOnce.path(), keys::tarvolinBasePath);
    Prefs().setInteger(1, keys::optionStartServiceOnLaunch);
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return docked(); }, 15s));
    ASSERT_TRUE(waitFor([&] { return desktop.notificationsOnScreen() == 1; }, 15s));
    EXPECT_TRUE(launcher.alerts().empty()); // no dialog beside it
    if (statusNotifier()) {
        // While the notification shows, the item keeps the stopped state's own picture and tooltip,
        // no warning sign in their place.
        const auto item = launcher.trayItem();
        ASSERT_TRUE(item);
        EXPECT_EQ(item->status, QStringLiteral("Active"));
        EXPECT_EQ(item->toolTip, stopped);
        ASSERT_TRUE(item->icon);
        EXPECT_EQ(item->icon->convertToFormat(QImage::Format_ARGB32),
                  drawMenuIcon(ServiceShown::Stopped, IconStyle::Panel, 22).convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_EQ(desktop.notificationsShown(),
              QStringList{QStringLiteral("Tarvolin Launcher|The Tarvolin service stopped|It exited with status 3.")});
}

} // namespace
} // namespace tarvolin

#include "TrayTest.moc"
