// Every test process gets folders of its own for settings, desktop data and runtime files, set
// before Qt or GLib read them; a test case then starts from an empty settings store.
#include "core/Prefs.h"
#include "support/PrivateBus.h"
#include "support/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// Allocations that live as long as the process in libraries we do not own.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libglib-2.0\nleak:libgio-2.0\nleak:libgobject-2.0\nleak:libdbus-1\n"
           "leak:libxcb\nleak:libX11\n";
}

namespace {

void clearSettings() {
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, tarvolin::Prefs::storeOrganisation(),
                    tarvolin::Prefs::storeApplication());
    store.clear();
    store.sync();
}

class FreshSettings : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { clearSettings(); }
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/tarvolin-test-XXXXXX"));
    if (!root.isValid())
        return 1;
    for (const char* name : {"config", "data", "runtime", "home", "cache", "state"})
        QDir(root.path()).mkpath(QString::fromLatin1(name));
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", root.filePath(QStringLiteral("cache")).toLocal8Bit());
    qputenv("XDG_STATE_HOME", root.filePath(QStringLiteral("state")).toLocal8Bit());
    qputenv("HOME", root.filePath(QStringLiteral("home")).toLocal8Bit());
    qputenv("TARVOLIN_TEST_ROOT", root.path().toLocal8Bit());
#ifdef Q_OS_MACOS
    // The defaults live in one place per user there; a run gets a domain of its own instead of the folder.
    const QString suffix = QFileInfo(root.path()).fileName().section(u'-', -1);
    qputenv(tarvolin::Prefs::applicationVariable, "TarvolinLauncherTest-" + suffix.toLatin1());
#endif
    // The machine's own desktop entries, associations and defaults stay out of sight: the system
    // folders are the test's own too, and GIO falls back to /usr/share only when none are named. A
    // test of a real program names the entries it may see, which are copied in.
    for (const char* name : {"data-dirs/applications", "config-dirs"})
        QDir(root.path()).mkpath(QString::fromLatin1(name));
    qputenv("XDG_DATA_DIRS", root.filePath(QStringLiteral("data-dirs")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", root.filePath(QStringLiteral("config-dirs")).toLocal8Bit());
    qputenv("GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"); // desktop services still need them
    // Nor does the desktop the tests happen to run in choose anything: its own defaults lists
    // (xfce-mimeapps.list and the like), Qt's platform theme and dialogs.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "QT_QPA_PLATFORMTHEME"})
        qunsetenv(name);
    const QString applications = root.filePath(QStringLiteral("data-dirs/applications"));
    for (const QString& id : qEnvironmentVariable("TARVOLIN_TEST_SYSTEM_ENTRIES").split(u',', Qt::SkipEmptyParts))
        QFile::copy(QStringLiteral("/usr/share/applications/") + id, applications + u'/' + id);
    if (!qEnvironmentVariableIsEmpty("TARVOLIN_TEST_SYSTEM_ENTRIES"))
        QProcess::execute(QStringLiteral("update-desktop-database"), {applications});
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication application(argc, argv);
    tarvolin::test::PrivateBus bus; // before anything in this process reaches for a bus
    testing::UnitTest::GetInstance()->listeners().Append(new FreshSettings);
    const int result = RUN_ALL_TESTS();
#ifdef Q_OS_MACOS
    tarvolin::test::removeStore(tarvolin::Prefs::storeApplication());
#endif
    // Whatever the tests started and did not end (a browser, a service) goes with them.
    tarvolin::test::killProcessesWithEnvironment("TARVOLIN_TEST_ROOT", root.path().toLocal8Bit());
    return result;
}
