// Starts a service the way the launcher does, prints the child's pid, and then waits to be killed.
//   service-host SCRIPT [GRACE_MS]
// A line "stop" on its standard input begins a stop, as the launcher's menu does; it answers "stopping"
// and, once the whole group has ended, "stopped". When the shell has ended it writes "exited" and its
// status.
// The process backend is the default one, so TARVOLIN_PROCESS_BACKEND picks it as in the launcher.
#include "core/ServiceProcess.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    tarvolin::ServiceProcess service;
    std::chrono::milliseconds grace = tarvolin::ServiceProcess::defaultGrace;
    if (argc == 3)
        grace = std::chrono::milliseconds(std::atoi(argv[2]));
    service.setStopGrace(grace);
    const QString script = QString::fromLocal8Bit(argv[1]);
    if (!service.launch(QStringLiteral("/bin/bash"), {script}, QFileInfo(script).path()))
        return 1;
    std::printf("%d\n", static_cast<int>(service.processId()));
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[64];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending.append(bytes, got);
        if (pending.contains("stop\n")) {
            pending.clear();
            service.terminate(grace);
            std::printf("stopping\n");
            std::fflush(stdout);
        }
    });
    QObject::connect(&service, &tarvolin::ServiceProcess::exited, [](const tarvolin::ServiceProcess::Exit& exit) {
        std::printf("exited %s%d\n", exit.bySignal ? "by signal " : "", exit.value);
        std::fflush(stdout);
    });
    QObject::connect(&service, &tarvolin::ServiceProcess::stopFinished, [] {
        std::printf("stopped\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}
