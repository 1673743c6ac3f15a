// Starts a service the way the launcher does, prints the child's pid, and then waits to be killed.
//   service-host SCRIPT [GRACE_MS]
// The process backend is the default one, so TARVOLIN_PROCESS_BACKEND picks it as in the launcher.
#include "core/ServiceProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    tarvolin::ServiceProcess service;
    if (argc == 3)
        service.setStopGrace(std::chrono::milliseconds(std::atoi(argv[2])));
    const QString script = QString::fromLocal8Bit(argv[1]);
    if (!service.launch(QStringLiteral("/bin/bash"), {script}, QFileInfo(script).path()))
        return 1;
    std::printf("%d\n", static_cast<int>(service.processId()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
