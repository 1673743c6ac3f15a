// The real launcher with the real Firefox ESR on a virtual desktop, and a service that takes its time
// to answer: what the user opens while it starts, and what the automatic start opens, reach the
// browser only once the service answers.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "support/Listener.h"
#include "support/PrivateBus.h"
#include "support/Processes.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::Listener;
using test::ProductFolder;
using test::waitFor;

class ReadinessWithFirefox : public testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral("/usr/share/applications/firefox-esr.desktop")))
            GTEST_FAIL() << "firefox-esr is not installed (tools/install-deps test installs it)";
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        qputenv("MOZ_HEADLESS", "1");
        qputenv("TARVOLIN_TEST_RECORD", scratch.filePath(QStringLiteral("record")).toLocal8Bit());
        qputenv("TARVOLIN_TEST_LISTENER", test::listenerProgram().toLocal8Bit());
        Prefs prefs;
        prefs.setValue(folder.path(), keys::tarvolinBasePath);
        prefs.setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
    }
    void TearDown() override {
        launcher.process().terminate();
        launcher.process().waitForFinished(30000);
        // The browser, started through the desktop, is no child of ours.
        test::killProcessesWithEnvironment("TARVOLIN_TEST_ROOT", qgetenv("TARVOLIN_TEST_ROOT"));
    }
    /// The service listens this long after it starts.
    void listenAfter(std::chrono::milliseconds after) {
        qputenv("TARVOLIN_TEST_LISTEN_ARGS",
                test::listenerArguments(port, Listener::Mode::Http, after, log()).toLocal8Bit());
    }
    QString log() const { return scratch.filePath(QStringLiteral("listener.log")); }
    QStringList browserRequests() const {
        QStringList gets;
        for (const QString& request : test::readListenerLog(log()).requests)
            if (request.startsWith(QLatin1String("GET /tarvolin/")))
                gets << request;
        return gets;
    }

    QTemporaryDir scratch;
    const quint16 port = test::freePort();
    ProductFolder folder{{QStringLiteral("listen.sh"),
                          QStringLiteral("MAIN_URL=http\\://127.0.0.1\\:%1/tarvolin/\n").arg(port).toUtf8(), false}};
    e2e::Desktop desktop;
    e2e::Launcher launcher{desktop};
};

TEST_F(ReadinessWithFirefox, OpenTarvolinWhileStartingOpensThePageOnceItAnswersAndOnce) {
    listenAfter(4000ms);
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return launcher.click(QStringLiteral("Start Service")); }, 15s));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto item = launcher.trayItem();
            return item && item->toolTip == QStringLiteral("Tarvolin service: starting");
        },
        15s));
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    ASSERT_TRUE(launcher.click(QStringLiteral("Open Tarvolin")));
    ASSERT_TRUE(waitFor([&] { return !browserRequests().isEmpty(); }, 60s))
        << qPrintable(test::readListenerLog(log()).lines.join(u'\n'));
    const test::ListenerLog seen = test::readListenerLog(log());
    // The launcher's own question came first, and the browser asked once the page could answer.
    ASSERT_FALSE(seen.requests.isEmpty());
    EXPECT_EQ(seen.requests.first(), QStringLiteral("HEAD /tarvolin/ HTTP/1.1"));
    waitFor([] { return false; }, 3s); // a second page would have come by now
    EXPECT_EQ(browserRequests().size(), 1) << qPrintable(browserRequests().join(u'\n'));
    const auto item = launcher.trayItem();
    ASSERT_TRUE(item);
    EXPECT_EQ(item->toolTip, QStringLiteral("Tarvolin service: running"));
}

TEST_F(ReadinessWithFirefox, TheAutomaticStartOpensTheClientOnlyOnceTheServiceAnswers) {
    // Later than the 3-second settle delay: a page opened then would find nothing listening.
    listenAfter(6000ms);
    Prefs prefs;
    prefs.setInteger(1, keys::optionStartServiceOnLaunch);
    prefs.setInteger(1, keys::optionOpenTarvolinClient);
    ASSERT_TRUE(launcher.start());
    ASSERT_TRUE(waitFor([&] { return !browserRequests().isEmpty(); }, 60s))
        << qPrintable(test::readListenerLog(log()).lines.join(u'\n'));
    const test::ListenerLog seen = test::readListenerLog(log());
    EXPECT_EQ(seen.requests.first(), QStringLiteral("HEAD /tarvolin/ HTTP/1.1"));
    waitFor([] { return false; }, 2s);
    EXPECT_EQ(browserRequests().size(), 1);
}

} // namespace
} // namespace tarvolin
