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

#include <QThread>

#include <algorithm>

#include <gtest/gtest.h>

#include <signal.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using e2e::Desktop;
using e2e::TrayItem;
using test::ProductFolder;
using test::waitFor;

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

} // namespace
} // namespace tarvolin
