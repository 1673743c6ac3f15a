// How long a stop takes beyond what the service itself needs to end, and how closely the kill
// fallback keeps to its grace period, on each process backend. Medians of 50 runs.
#include "Stats.h"
#include "core/ServiceProcess.h"
#include "platform/ProcessGroup.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int runs = 50;
const QStringList quickChild{QStringLiteral("-c"), QStringLiteral("exec sleep 1000")};
const QStringList stubbornChild{QStringLiteral("-c"), QStringLiteral("trap '' TERM; exec sleep 1000")};

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The child's own part: the same program, signalled and reaped with nothing around it.
double bareStop() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/bash", "bash", "-c", "exec sleep 1000", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::usleep(20'000);
    const auto start = Clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return millisecondsSince(start);
}

// The stop as the launcher runs it: asked for, then seen to its end by the event loop.
double launcherStop(const tarvolin::procgroup::Backend& backend, const QStringList& arguments,
                    std::chrono::milliseconds grace) {
    tarvolin::ServiceProcess service(backend);
    service.launch(QStringLiteral("/bin/bash"), arguments, QStringLiteral("/"));
    ::usleep(20'000);
    QEventLoop loop;
    QObject::connect(&service, &tarvolin::ServiceProcess::stopFinished, &loop, &QEventLoop::quit);
    const auto start = Clock::now();
    service.terminate(grace);
    loop.exec();
    return millisecondsSince(start);
}

void measure(const tarvolin::procgroup::Backend& backend, double stopGoal) {
    std::vector<double> bare;
    std::vector<double> stop;
    std::vector<double> kill;
    for (int i = 0; i < runs; ++i) {
        bare.push_back(bareStop());
        stop.push_back(launcherStop(backend, quickChild, tarvolin::ServiceProcess::defaultGrace));
    }
    // The fallback is measured with a short grace period; what counts is the time past it.
    constexpr auto grace = 200ms;
    for (int i = 0; i < runs; ++i)
        kill.push_back(launcherStop(backend, stubbornChild, grace) - static_cast<double>(grace.count()));

    using tarvolin::bench::median;
    using tarvolin::bench::report;
    std::printf("service stop, %s backend (median of %d runs)\n", backend.name(), runs);
    report("stop latency beyond the child's own exit", median(stop) - median(bare), "ms", stopGoal);
    report("kill fallback: time past the grace period", median(kill), "ms", 50.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
#ifdef __linux__
    measure(tarvolin::procgroup::linuxBackend(), 5.0);
#endif
    // The portable backend looks for the rest of the group every 5 ms during a stop.
    measure(tarvolin::procgroup::portableBackend(), 10.0);
    return 0;
}
