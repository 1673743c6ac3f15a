#include "app/CommandLine.h"
#include "app/Display.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "core/AppDelegate.h"
#include "core/LaunchEnvironment.h"
#include "core/OptionCheckbox.h"
#include "platform/Activation.h"
#include "platform/Backends.h"
#include "platform/Heap.h"
#include "platform/QtDialogs.h"
#include "service/StreamForwarder.h"
#include "ui/AppIcon.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <utility>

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

// Help, version and mistakes are answered before anything else: no display, bus, settings or
// second launcher is needed or touched.
tarvolin::app::CommandLine readCommandLine(int argc, char** argv) {
    int count = argc;
    const QCoreApplication parsing(count, argv);
    const tarvolin::translations::Installed translated(QLocale::system().uiLanguages()); // for the help text
    QCoreApplication::setApplicationName(QString::fromLatin1(tarvolin::Prefs::application));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));
    return tarvolin::app::parseCommandLine(QCoreApplication::arguments());
}

} // namespace

int main(int argc, char** argv) {
    using namespace tarvolin;
    platform::tuneHeap();
    openMissingStandardStreams();
    qtsOwnHandler = qInstallMessageHandler(forwardMessage);
    launchenv::remember(); // the service gets this environment, whatever the launcher sets for itself

    const app::CommandLine command = readCommandLine(argc, argv);
    if (command.exitCode) {
        std::fputs(qPrintable(command.output), stdout);
        if (!command.error.isEmpty())
            std::fprintf(stderr, "%s\n", qPrintable(command.error));
        return *command.exitCode;
    }

    // A write to a peer that has gone (a second launcher that gave up waiting) fails with EPIPE instead
    // of ending the launcher: not every system can ask that of a single write. The service's child puts
    // the default back.
    std::signal(SIGPIPE, SIG_IGN);
    if (!app::missingDisplayReason().isEmpty()) {
        // Without a display there is no QApplication: the reason is told in the user's language all the same.
        const QCoreApplication core(argc, argv);
        const translations::Installed translated(QLocale::system().uiLanguages());
        std::fprintf(stderr, "%s\n", qPrintable(app::missingDisplayReason()));
        return 1;
    }
    app::avoidBusAutolaunch();

    QApplication application(argc, argv);
    // Before any window is made: each takes its texts from the translation as it is built.
    const translations::Installed translated(QLocale::system().uiLanguages());
    QApplication::setOrganizationName(QString::fromLatin1(Prefs::organisation));
    QApplication::setOrganizationDomain(QString::fromLatin1(Prefs::organisationDomain));
    QApplication::setApplicationName(QString::fromLatin1(Prefs::application));
    QApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));
    QApplication::setApplicationDisplayName(QCoreApplication::translate("tarvolin::main", "Tarvolin Launcher"));
    // Wayland compositors and notification servers find the icon and name through the desktop entry.
    QApplication::setDesktopFileName(QStringLiteral("tarvolin-launcher"));
    QApplication::setQuitOnLastWindowClosed(false); // it lives in the tray

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Second) {
        if (command.action != app::CommandLine::Action::None) {
            const auto refused = instance.askFirstTo(app::controlMethodFor(command.action));
            if (refused)
                std::fprintf(stderr, "%s\n", qPrintable(*refused));
            return refused ? 1 : 0;
        }
        if (instance.askFirstToShowPreferences())
            return 0;
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                         "tarvolin::main", "Tarvolin Launcher is already running but did not answer.")));
        return 1;
    }

    if (command.action == app::CommandLine::Action::StopService)
        return 0; // no launcher runs, so no service of its runs: there is nothing to stop, or to start for

    // The icon goes to the tray first, as awakeFromNib would show it: the tray takes it in while the
    // window, the settings and the menu are built. awakeFromNib attaches the menu before the event
    // loop runs, so no click finds the icon without it.
    StatusBar statusBar = StatusBar::showingStoppedItem();

    QApplication::setWindowIcon(appIcon()); // what X11 desktops show in title and task bars
    QuitSignals quitSignals;
    QtDialogs dialogs;
    const std::unique_ptr<Workspace> workspace = makeWorkspace();
    AppDelegate delegate(dialogs, *workspace, std::move(statusBar));

    QObject::connect(&quitSignals, &QuitSignals::quitRequested, &delegate,
                     [&delegate] { delegate.quitApplication(&delegate); });
    instance.attach(delegate); // requests of a second launcher, and the control interface on the bus
    // On macOS a second start through Finder or `open` reopens this process instead of starting one.
    activation::onReopen([&delegate] { delegate.Preferences(&delegate); });
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    // No launcher ran: this one starts as usual, then does what was asked (nothing to stop yet).
    if (command.action == app::CommandLine::Action::StartService ||
        command.action == app::CommandLine::Action::OpenTarvolin) {
        const app::CommandLine::Action action = command.action;
        QObject::connect(
            &delegate, &AppDelegate::launchFinished, &delegate,
            [&delegate, action] {
                if (action == app::CommandLine::Action::StartService) {
                    if (!delegate.tarvolinService->isRunning()) // perhaps started on launch already
                        delegate.startService(&delegate);
                } else if (delegate.tarvolinService->isRunning()) {
                    if (!option::selected(delegate.optionOpenTarvolinClient)) // else the start-up opened it
                        delegate.openTarvolin(&delegate);
                } else {
                    delegate.tellUser(QCoreApplication::translate("tarvolin::main", "Nothing was opened"),
                                      QCoreApplication::translate("tarvolin::main",
                                                                  "The Tarvolin service is not running. Start it "
                                                                  "from the Tarvolin Launcher menu, then try again."));
                }
            },
            Qt::SingleShotConnection);
    }

    delegate.awakeFromNib();
    QTimer::singleShot(0, &delegate, &AppDelegate::applicationDidFinishLaunching);
    QApplication::exec();
    // The service's last words reach the launcher's streams, unless those have stopped taking any.
    service::StreamForwarder::flushStandardStreams(std::chrono::seconds(1));
    return 0;
}
