#include "app/Display.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "core/AppDelegate.h"
#include "platform/Activation.h"
#include "platform/Backends.h"
#include "platform/QtDialogs.h"
#include "service/StreamForwarder.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#ifdef TARVOLIN_SANITIZE
// Allocations that Qt's and GLib's own libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6DBus\nleak:libQt6XcbQpa\nleak:libQt6Gui\nleak:libfontconfig\nleak:libglib-2.0\n"
           "leak:libgio-2.0\nleak:libgobject-2.0\nleak:libdbus-1\nleak:libxcb\nleak:libX11\n";
}
#endif

namespace {

// Started with a standard stream closed, the next file opened would take its number, and what the
// service writes would land in it: each closed one is given /dev/null first.
void openMissingStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

QtMessageHandler qtsOwnHandler = nullptr;

// The launcher's own messages share standard error with the service's, which may keep it full: they
// go through its forwarder, so that a message never holds up the launcher.
void forwardMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    tarvolin::service::StreamForwarder& forwarder = tarvolin::service::StreamForwarder::standardError();
    if (type == QtFatalMsg || !forwarder.started()) { // before the service has said anything, as Qt writes it
        qtsOwnHandler(type, context, message);
        return;
    }
    forwarder.offer((qFormatLogMessage(type, context, message) + u'\n').toLocal8Bit());
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvolin;
    openMissingStandardStreams();
    qtsOwnHandler = qInstallMessageHandler(forwardMessage);

    if (const QString reason = app::missingDisplayReason(); !reason.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(reason));
        return 1;
    }
    app::avoidBusAutolaunch();

    QApplication application(argc, argv);
    QApplication::setOrganizationName(QString::fromLatin1(Prefs::organisation));
    QApplication::setOrganizationDomain(QString::fromLatin1(Prefs::organisationDomain));
    QApplication::setApplicationName(QString::fromLatin1(Prefs::application));
    QApplication::setApplicationDisplayName(QStringLiteral("Tarvolin Launcher"));
    QApplication::setDesktopFileName(QStringLiteral("tarvolin-launcher"));
    QApplication::setQuitOnLastWindowClosed(false); // it lives in the tray

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Second) {
        if (instance.askFirstToShowPreferences())
            return 0;
        std::fprintf(stderr, "Tarvolin Launcher is already running but did not answer.\n");
        return 1;
    }

    QuitSignals quitSignals;
    QtDialogs dialogs;
    const std::unique_ptr<Workspace> workspace = makeWorkspace();
    AppDelegate delegate(dialogs, *workspace);

    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate,
                     [&delegate] { delegate.quitApplication(&delegate); });
    instance.attach(delegate); // requests of a second launcher, and the control interface on the bus
    // On macOS a second start through Finder or `open` reopens this process instead of starting one.
    activation::onReopen([&delegate] { delegate.Preferences(&delegate); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.awakeFromNib();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QApplication::exec();
    // The service's last words reach the launcher's streams, unless those have stopped taking any.
    service::StreamForwarder::flushStandardStreams(std::chrono::seconds(1));
    return 0;
}
