// Requests for Preferences while the launcher's first-run alert is up, as a script or a stuck key
// would send them: 3,000 ShowPreferences calls over D-Bus to the real binary on a virtual desktop.
// Prints how long the calls took, the launcher's RSS before and after, how many of its windows are on
// screen, and how long SIGTERM then takes to end it.
//   bench-alert-requests [--calls N] [--one-at-a-time]
// The calls are sent all at once unless --one-at-a-time waits for each answer before the next call.
#include "BenchDesktop.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <signal.h>

#include <cstdio>
#include <vector>

namespace {

double rssMb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    return -1;
}

int windowsOnScreen(const QString& display, qint64 pid) {
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    search.setProcessEnvironment(environment);
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                  QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"), QStringLiteral(".")});
    if (!search.waitForFinished(30000))
        return -1;
    const QByteArray found = search.readAllStandardOutput().trimmed();
    return found.isEmpty() ? 0 : int(found.count('\n')) + 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // this process only watches; the launcher runs on the desktop
    int calls = 3000;
    bool oneAtATime = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--calls" && i + 1 < argc)
            calls = std::max(1, std::atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--one-at-a-time")
            oneAtATime = true;
    }

    // No folder stored: the launcher warns as it starts and keeps that alert up.
    const tarvolin::bench::BenchFolders folders;
    QApplication application(argc, argv);
    const tarvolin::bench::BenchDesktop virtualDesktop;
    if (!virtualDesktop.ready("bench-alert-requests"))
        return 1;
    const tarvolin::e2e::Desktop& desktop = virtualDesktop.desktop;
    tarvolin::e2e::Launcher launcher(desktop);
    launcher.setAccessibility(false);
    const QString name = QStringLiteral("org.halvex.TarvolinLauncher");
    QElapsedTimer limit;
    limit.start();
    if (!launcher.start())
        return 1;
    while (!QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value() && limit.elapsed() < 20000)
        QThread::msleep(20);
    while (windowsOnScreen(desktop.display(), launcher.pid()) < 1 && limit.elapsed() < 20000)
        QThread::msleep(50);
    QThread::msleep(1000);
    const double before = rssMb(launcher.pid());
    const int windowsBefore = windowsOnScreen(desktop.display(), launcher.pid());

    const QDBusMessage call = QDBusMessage::createMethodCall(name, QStringLiteral("/org/halvex/TarvolinLauncher"), name,
                                                             QStringLiteral("ShowPreferences"));
    QElapsedTimer clock;
    clock.start();
    std::vector<QDBusPendingCall> pending;
    for (int i = 0; i < calls; ++i) {
        pending.push_back(QDBusConnection::sessionBus().asyncCall(call, 120000));
        if (oneAtATime)
            pending.back().waitForFinished();
    }
    int answered = 0;
    for (QDBusPendingCall& each : pending) {
        each.waitForFinished();
        answered += each.isError() ? 0 : 1;
    }
    const qint64 callsMs = clock.elapsed();
    QThread::msleep(1000);
    const double after = rssMb(launcher.pid());
    const int windowsAfter = windowsOnScreen(desktop.display(), launcher.pid());

    clock.restart();
    ::kill(pid_t(launcher.pid()), SIGTERM);
    const bool ended = launcher.process().waitForFinished(30000);
    const qint64 quitMs = clock.elapsed();

    std::printf("bench-alert-requests: %d ShowPreferences calls %s while the first-run alert is up\n", calls,
                oneAtATime ? "one at a time" : "all at once");
    std::printf("  answered                 %d of %d in %lld ms\n", answered, calls, static_cast<long long>(callsMs));
    std::printf("  RSS                      %.1f MB before, %.1f MB after\n", before, after);
    std::printf("  windows on screen        %d before, %d after\n", windowsBefore, windowsAfter);
    std::printf("  SIGTERM to exit          %s\n",
                ended ? qPrintable(QStringLiteral("%1 ms").arg(quitMs)) : "did not end within 30 s");
    return 0;
}
