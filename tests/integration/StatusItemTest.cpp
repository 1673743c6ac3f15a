// The status item against a real StatusNotifierItem watcher on the test's own bus, and its icon and
// tooltip against a real service.
#include "ui/StatusItem.h"
#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/TrayHosts.h"
#include "support/PrivateBus.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/Wait.h"
#include "ui/MenuIcon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QSignalSpy>

#include <memory>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::ProductFolder;
using test::waitFor;

// Each test decides when a tray exists: it runs a watcher as a separate process on the session bus
// and registers a host with it as a second step. Signal spies count the transitions, and waitFor
// covers the delay until a change on the bus is noticed. The last test starts no watcher; it takes
// an application delegate through service starts, a stop and an unaided exit, comparing icon
// pixels and tooltip.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

/// A StatusNotifierItem watcher, started and given a host when the test says.
class Watcher {
public:
    // Returns true once the watcher owns its bus name, which says nothing about a host: that needs
    // registerHost() afterwards.
    bool start() {
        test::startTiedToThisProcess(process_, QStringLiteral("status-notifier-watcher"), {});
        return waitFor([] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(watcherService); });
    }
    bool registerHost() {
        QDBusMessage call =
            QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                                           QStringLiteral("RegisterStatusNotifierHost"));
        call << QStringLiteral("org.kde.StatusNotifierHost-test");
        // The watcher takes its name a moment before it answers on it.
        return waitFor([&] { return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage; });
    }
    // The bus drops the name when the process dies, and that is how a test takes the tray away.
    // Waiting for the end, at most two seconds, keeps QProcess from being destroyed with its child
    // still running.
    ~Watcher() {
        process_.kill();
        process_.waitForFinished(2000);
    }

private:
    QProcess process_;
};

TEST(TrayHosts, AWatcherIsATrayOnlyOnceAHostRegistersWithIt) {
    TrayHosts hosts;
    QSignalSpy appeared(&hosts, &TrayHosts::appeared);
    EXPECT_FALSE(hosts.present());
    Watcher watcher;
    ASSERT_TRUE(watcher.start());
    QCoreApplication::processEvents();
    // Expected to run into its time limit: the watcher alone gets half a second in which it must
    // not count as a tray.
    EXPECT_FALSE(waitFor([&] { return hosts.present(); }, 500ms));
    ASSERT_TRUE(watcher.registerHost());
    ASSERT_TRUE(waitFor([&] { return hosts.present(); }));
    EXPECT_TRUE(hosts.statusNotifierHost());
    EXPECT_EQ(appeared.size(), 1);
}

TEST(TrayHosts, AHostAlreadyRegisteredIsSeenAtOnce) {
    Watcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.registerHost());
    TrayHosts hosts;
    // No waiting here, so the existing host has to be found without a later signal from the bus.
    EXPECT_TRUE(hosts.present());
}

TEST(StatusItem, WaitsForATrayBeforeItMakesItsIcon) {
    StatusItem item;
    item.setToolTip(QStringLiteral("tip"));
    item.show();
    // Visible records that show() was called, docked that a tray has taken the icon, so the two
    // differ until a host registers.
    EXPECT_TRUE(item.isVisible());
    EXPECT_FALSE(item.isDocked());
    EXPECT_FALSE(item.isSystemTrayAvailable());
    QSignalSpy docked(&item, &StatusItem::docked);
    Watcher watcher;
    ASSERT_TRUE(watcher.start());
    ASSERT_TRUE(watcher.registerHost());
    ASSERT_TRUE(waitFor([&] { return item.isDocked(); }));
    EXPECT_EQ(docked.size(), 1);
    EXPECT_EQ(item.toolTip(), QStringLiteral("tip"));
}

TEST(StatusItem, FollowsItsTrayAsItGoesAndComesBack) {
    StatusItem item;
    item.show();
    QSignalSpy docked(&item, &StatusItem::docked);
    QSignalSpy undocked(&item, &StatusItem::undocked);
    auto watcher = std::make_unique<Watcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(watcher->registerHost());
    ASSERT_TRUE(waitFor([&] { return item.isDocked(); }));
    watcher.reset(); // the panel ends
    // Has to pass before a second watcher starts, otherwise the old docked state could satisfy the
    // next wait.
    ASSERT_TRUE(waitFor([&] { return !item.isDocked(); }));
    EXPECT_EQ(undocked.size(), 1);
    EXPECT_FALSE(item.supportsMessages());
    watcher = std::make_unique<Watcher>();
    ASSERT_TRUE(watcher->start());
    ASSERT_TRUE(watcher->registerHost());
    ASSERT_TRUE(waitFor([&] { return item.isDocked(); }));
    EXPECT_EQ(docked.size(), 2);
    // On a D-Bus tray a message of the item's own would turn it into a warning sign meanwhile.
    EXPECT_FALSE(item.supportsMessages());
}

class StatusItemOfTheLauncher : public testing::Test {
protected:
    void SetUp() override { delegate.awakeFromNib(); }
    void TearDown() override { delegate.applicationWillTerminate(); }

    QImage iconNow() const { return delegate.statusBarItem->icon().pixmap(22, 22).toImage(); }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    // Declared last because it takes references to the two recorders: it is built after them and
    // destroyed before them.
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(StatusItemOfTheLauncher, IconAndTooltipFollowTheServiceIncludingOneThatEndsByItself) {
    const QImage stoppedIcon = drawMenuIcon(ServiceShown::Stopped, IconStyle::Panel, 22);
    const QImage runningIcon = drawMenuIcon(ServiceShown::Running, IconStyle::Panel, 22);
    ASSERT_NE(stoppedIcon, runningIcon);
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: stopped"));
    // QImage counts images of different pixel formats as unequal, and passing through a pixmap may
    // change the format, hence the conversion first.
    EXPECT_EQ(iconNow().convertToFormat(stoppedIcon.format()), stoppedIcon);

    ProductFolder folder;
    delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath);
    delegate.startService(&delegate);
    // Checked without a wait, so startService() must have updated the display by the time it
    // returns.
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: running"));
    EXPECT_EQ(iconNow().convertToFormat(runningIcon.format()), runningIcon);
    delegate.stopService(&delegate);
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: stopped"));
    EXPECT_EQ(iconNow().convertToFormat(stoppedIcon.format()), stoppedIcon);

    ProductFolder endsAtOnce({QStringLiteral("exit-now.sh"), QByteArray(), false});
    delegate.prefs.setValue(endsAtOnce.path(), keys::tarvolinBasePath);
    delegate.startService(&delegate);
    // Nothing calls stopService() this time; the notice is the sign that the exit was noticed, and
    // only then is the display compared.
    ASSERT_TRUE(waitFor([&] { return !dialogs.notices.empty(); }));
    EXPECT_EQ(delegate.statusBarItem->toolTip(), QStringLiteral("Tarvolin service: stopped"));
    EXPECT_EQ(iconNow().convertToFormat(stoppedIcon.format()), stoppedIcon);
    EXPECT_EQ(delegate.menuItemService.title(), QStringLiteral("Start Service"));
}

} // namespace
} // namespace tarvolin
