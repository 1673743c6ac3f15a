// The real Firefox ESR, through its real desktop entry: the launcher hands it an address and a local
// HTTP server sees the browser's request.
#include "core/AppDelegate.h"
#include "platform/GioWorkspace.h"
#include "support/PrivateBus.h"
#include "support/RecordingDialogs.h"
#include "support/Wait.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;

// The path under test runs from fillBrowserPopup through the chosen entry to openBrowser, and the
// proof is taken at the far end, in the server's request log, so it does not depend on what the
// delegate reports.
TEST(Firefox, OpensTheAddressHandedToItThroughItsDesktopEntry) {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/applications/firefox-esr.desktop")))
        GTEST_FAIL() << "firefox-esr is not installed (tools/install-deps test installs it)";
    const QString root = qEnvironmentVariable("TARVOLIN_TEST_ROOT");
    QDir(root).mkpath(QStringLiteral("www"));
    QFile page(root + QStringLiteral("/www/tarvolin-e2e.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<!doctype html><title>Tarvolin</title><p>hello</p>\n");
    page.close();

    QProcess server;
    // Python's http.server prints its port on standard output and its requests on standard error.
    // Merged, both reach the one text that the two waits search.
    server.setProcessChannelMode(QProcess::MergedChannels);
    // The -u option stops Python from holding back the port line while its output is a pipe. Port
    // 0 lets the system pick a free port, so the test has to read the number back.
    server.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"), QStringLiteral("--bind"),
                  QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), root + QStringLiteral("/www"),
                  QStringLiteral("0")});
    QString output;
    int port = 0;
    ASSERT_TRUE(test::waitFor(
        [&] {
            output += QString::fromUtf8(server.readAll());
            const auto match = QRegularExpression(QStringLiteral("port (\\d+)")).match(output);
            port = match.hasMatch() ? match.captured(1).toInt() : 0;
            return port > 0;
        },
        20s))
        << qPrintable(output);

    // Both variables must be set before openBrowser, because a started program inherits the
    // environment as it is at that moment. MOZ_HEADLESS lets Firefox run without a display.
    qputenv("HOME", (root + QStringLiteral("/home")).toLocal8Bit());
    qputenv("MOZ_HEADLESS", "1");
    test::RecordingDialogs dialogs;
    GioWorkspace workspace;
    AppDelegate delegate(dialogs, workspace);
    delegate.fillBrowserPopup();
    const int firefox = delegate.optionClientBrowser->findText(QStringLiteral("Firefox"));
    ASSERT_TRUE(delegate.optionClientBrowser->model()->index(firefox, 0).flags() & Qt::ItemIsEnabled);
    delegate.optionClientBrowser->setCurrentIndex(firefox);
    delegate.openBrowser(QStringLiteral("http://127.0.0.1:%1/tarvolin-e2e.html").arg(port));

    const bool requested = test::waitFor(
        [&] {
            // Appending to the same text keeps a request that was logged before this wait began.
            output += QString::fromUtf8(server.readAll());
            return output.contains(QStringLiteral("GET /tarvolin-e2e.html"));
        },
        30s);
    EXPECT_TRUE(requested) << qPrintable(output);

    // The server and the browser both inherit this variable, so its value finds processes of this
    // test that no QProcess here holds.
    EXPECT_GT(test::killProcessesWithEnvironment("TARVOLIN_TEST_ROOT", root.toLocal8Bit()), 0);
    server.waitForFinished(5000);
}

} // namespace
} // namespace tarvolin
