// Starts a service the way the launcher does, prints the child's pid, and then waits to be killed.
//   service-host [--no-pid] [--quit-on-exit] [--stop-after MS] SCRIPT [GRACE_MS]
// --no-pid: prints nothing of its own, so that its standard output is the service's. --quit-on-exit: quits once the
// service has ended. --stop-after: stops the service after MS milliseconds, as the menu's stop does, and quits. The
// process backend is the default one, so TARVOLIN_PROCESS_BACKEND picks it as in the launcher; the service's output
// goes where the launcher's goes (this program's streams and the log under XDG_STATE_HOME).
#include "core/ServiceProcess.h"
#include "service/StreamForwarder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    bool quitOnExit = false;
    bool printPid = true;
    int stopAfter = -1;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--no-pid") == 0)
            printPid = false;
        else if (std::strcmp(argv[first], "--quit-on-exit") == 0)
            quitOnExit = true;
        else if (std::strcmp(argv[first], "--stop-after") == 0 && first + 1 < argc)
            stopAfter = std::atoi(argv[++first]);
        else
            return 2;
    }
    const int left = argc - first;
    if (left != 1 && left != 2)
        return 2;
    tarvolin::ServiceProcess service;
    if (left == 2)
        service.setStopGrace(std::chrono::milliseconds(std::atoi(argv[first + 1])));
    const QString script = QString::fromLocal8Bit(argv[first]);
    if (!service.launch(QStringLiteral("/bin/bash"), {script}, QFileInfo(script).path()))
        return 1;
    if (printPid) {
        std::printf("%d\n", static_cast<int>(service.processId()));
        std::fflush(stdout);
    }
    if (quitOnExit)
        QObject::connect(&service, &tarvolin::ServiceProcess::exited, &application, &QCoreApplication::quit);
    if (stopAfter >= 0)
        QTimer::singleShot(stopAfter, &service, [&service] {
            service.terminate();
            service.waitUntilExit();
            QCoreApplication::quit();
        });
    const int result = QCoreApplication::exec();
    tarvolin::ServiceProcess::finishPendingStops();
    tarvolin::service::StreamForwarder::flushStandardStreams(std::chrono::seconds(1));
    return result;
}
