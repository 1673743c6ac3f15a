// The real launcher on a real Wayland desktop (sway, headless, with waybar's tray as the panel): its
// status item appears whether the launcher starts after the panel or before it, comes back when the
// panel restarts, and its icon and tooltip follow the service. The item is read over the desktop's
// bus as the panel reads it.
#include "e2e/Desktop.h"
#include "e2e/WaylandDesktop.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using e2e::TrayItem;
using test::waitFor;

const QString stopped = QStringLiteral("Tarvolin service: stopped");
const QString running = QStringLiteral("Tarvolin service: running");

class Wayland : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << qPrintable(desktop.problem());
        // A valid product folder stored, so that the launcher starts quietly; its user can read it.
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        const QString settings = desktop.configHome() + QStringLiteral("/Halvex");
        QDir().mkpath(settings);
        QFile file(settings + QStringLiteral("/TarvolinLauncher.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\ntarvolinBasePath=" + folder.path().toUtf8() + "\n");
        file.close();
        desktop.handOver(settings);
    }

    /// The launcher's item once it is registered and its tooltip reads as given.
    std::optional<TrayItem> itemReading(const QString& toolTip) {
        std::optional<TrayItem> item;
        waitFor(
            [&] {
                const auto service = e2e::trayItemOf(desktop.bus(), desktop.launcherPid());
                if (!service)
                    return false;
                item = e2e::readTrayItem(desktop.bus(), *service);
                return item->toolTip == toolTip && item->icon.has_value();
            },
            15s);
        return item && item->toolTip == toolTip && item->icon ? item : std::nullopt;
    }
    bool click(const QString& label) {
        const auto service = e2e::trayItemOf(desktop.bus(), desktop.launcherPid());
        return service && e2e::clickTrayEntry(desktop.bus(), *service, label);
    }

    e2e::WaylandDesktop desktop;
    test::ProductFolder folder;
};

TEST_F(Wayland, ALauncherStartedAfterThePanelShowsItsItem) {
    ASSERT_TRUE(desktop.startPanel());
    ASSERT_TRUE(desktop.startLauncher());
    const auto item = itemReading(stopped);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->icon->size(), QSize(22, 22));
}

TEST_F(Wayland, ALauncherStartedBeforeThePanelShowsItsItemOnceThePanelIsUp) {
    ASSERT_TRUE(desktop.startLauncher());
    QThread::msleep(1500); // the launcher is up and has looked for a tray
    ASSERT_TRUE(desktop.startPanel());
    const auto first = itemReading(stopped);
    ASSERT_TRUE(first);

    // Its menu works from the panel, and the icon and tooltip follow the service.
    ASSERT_TRUE(click(QStringLiteral("Start Service")));
    const auto started = itemReading(running);
    ASSERT_TRUE(started);
    EXPECT_NE(started->icon, first->icon);
    ASSERT_TRUE(click(QStringLiteral("Stop Service")));
    const auto again = itemReading(stopped);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->icon, first->icon);
}

TEST_F(Wayland, APanelThatRestartsGetsTheItemBack) {
    ASSERT_TRUE(desktop.startPanel());
    ASSERT_TRUE(desktop.startLauncher());
    ASSERT_TRUE(itemReading(stopped));
    for (int restart = 1; restart <= 2; ++restart) {
        desktop.stopPanel();
        ASSERT_FALSE(e2e::trayItemOf(desktop.bus(), desktop.launcherPid()));
        ASSERT_TRUE(desktop.startPanel());
        EXPECT_TRUE(itemReading(stopped)) << "after restart " << restart;
    }
}

// Processes whose parent is the process.
int childrenOf(qint64 pid) {
    int found = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        found += fields.size() > 1 && fields[1].toLongLong() == pid && fields[0] != "Z";
    }
    return found;
}

bool showing(const std::vector<e2e::WaylandDesktop::Window>& windows, const QString& title) {
    return std::any_of(windows.begin(), windows.end(),
                       [&](const auto& window) { return window.title.startsWith(title); });
}

// Started before the panel: Preferences floats, fits the output and carries the commands, which
// Alt+L opens; once the panel is up the window goes. A left click on the item (the panel's Activate)
// shows Preferences, never a menu in a window of its own, and Alt+L there does nothing harmful.
TEST_F(Wayland, BeforeThePanelPreferencesFloatsWithTheCommandsAndTheItemsClickShowsItAgain) {
    ASSERT_TRUE(desktop.startLauncher());
    std::vector<e2e::WaylandDesktop::Window> windows;
    ASSERT_TRUE(
        waitFor([&] { return showing(windows = desktop.launcherWindows(), QStringLiteral("Preferences")); }, 15s));
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_TRUE(windows[0].floating);
    EXPECT_TRUE(QRect(0, 0, 1280, 800).contains(windows[0].rect))
        << windows[0].rect.width() << "x" << windows[0].rect.height();
    EXPECT_LT(windows[0].rect.width(), 1280);

    const QStringList altLThenReturn{QStringLiteral("-M"),  QStringLiteral("alt"), QStringLiteral("l"),
                                     QStringLiteral("-m"),  QStringLiteral("alt"), QStringLiteral("-s"),
                                     QStringLiteral("500"), QStringLiteral("-k"),  QStringLiteral("Return")};
    ASSERT_TRUE(desktop.type(altLThenReturn));                                         // "Start Service"
    ASSERT_TRUE(waitFor([&] { return childrenOf(desktop.launcherPid()) == 2; }, 10s)); // shell and watchdog

    ASSERT_TRUE(desktop.startPanel());
    ASSERT_TRUE(itemReading(running));
    EXPECT_TRUE(waitFor([&] { return !showing(desktop.launcherWindows(), QStringLiteral("Preferences")); }, 10s));

    const auto service = e2e::trayItemOf(desktop.bus(), desktop.launcherPid());
    ASSERT_TRUE(service);
    QDBusMessage activate =
        QDBusMessage::createMethodCall(*service, QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Activate"));
    activate << 0 << 0;
    ASSERT_EQ(desktop.bus().call(activate).type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(
        waitFor([&] { return showing(windows = desktop.launcherWindows(), QStringLiteral("Preferences")); }, 10s));
    QThread::msleep(500);
    windows = desktop.launcherWindows();
    ASSERT_EQ(windows.size(), 1u) << "a window besides Preferences: " << qPrintable(windows.back().title);
    EXPECT_TRUE(windows[0].floating);

    ASSERT_TRUE(desktop.type(altLThenReturn));
    QThread::msleep(500);
    EXPECT_TRUE(desktop.launcherRunning());
    EXPECT_EQ(childrenOf(desktop.launcherPid()), 2);
    EXPECT_TRUE(itemReading(running));
}

} // namespace
} // namespace tarvolin
