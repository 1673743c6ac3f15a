#include "app/Display.h"
#include "app/QuitSignals.h"
#include "app/SingleInstance.h"
#include "app/Translations.h"
#include "core/AppDelegate.h"
#include "platform/Activation.h"
#include "platform/Backends.h"
#include "platform/QtDialogs.h"

#include <QApplication>
#include <QLocale>
#include <QTimer>

#include <cstdio>

#ifdef TARVOLIN_SANITIZE
// Allocations that Qt's and GLib's own libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6DBus\nleak:libQt6XcbQpa\nleak:libQt6Gui\nleak:libfontconfig\nleak:libglib-2.0\n"
           "leak:libgio-2.0\nleak:libgobject-2.0\nleak:libdbus-1\nleak:libxcb\nleak:libX11\n";
}
#endif

int main(int argc, char** argv) {
    using namespace tarvolin;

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
    QApplication::setApplicationDisplayName(QCoreApplication::translate("tarvolin::main", "Tarvolin Launcher"));
    QApplication::setDesktopFileName(QStringLiteral("tarvolin-launcher"));
    QApplication::setQuitOnLastWindowClosed(false); // it lives in the tray

    SingleInstance instance;
    if (instance.claim() == SingleInstance::Role::Second) {
        if (instance.askFirstToShowPreferences())
            return 0;
        std::fprintf(stderr, "%s\n",
                     qPrintable(QCoreApplication::translate(
                         "tarvolin::main", "Tarvolin Launcher is already running but did not answer.")));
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
    return 0;
}
