// Starts a service the way the launcher does, prints the child's pid, and then waits to be killed.
//   service-host SCRIPT
#include "core/ServiceProcess.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    tarvolin::ServiceProcess service;
    const QString script = QString::fromLocal8Bit(argv[1]);
    if (!service.launch(QStringLiteral("/bin/bash"), {script}, QFileInfo(script).path()))
        return 1;
    std::printf("%d\n", static_cast<int>(service.processId()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}
