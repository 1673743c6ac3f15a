// What reading the service's output costs: bytes per second through the launcher's reader (passed
// on to its standard output, here /dev/null; logged; turned into console lines) against `cat` reading
// the same stream into /dev/null; a D-Bus method's round trip to the event loop while the service
// floods, with the console closed and open; and how much the launcher's memory grows over the flood.
#include "Stats.h"
#include "core/ServiceProcess.h"
#include "platform/Heap.h"
#include "service/OutputCapture.h"
#include "service/ServiceOutput.h"
#include "support/PrivateBus.h"
#include "ui/ConsoleWindow.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using Clock = std::chrono::steady_clock;

namespace {

constexpr qint64 streamSize = 256LL * 1024 * 1024;
constexpr int runs = 3;

/// Lines as a busy Java service writes them, one in eight coloured.
QByteArray sampleLines() {
    QByteArray text;
    for (int i = 0; i < 4096; ++i) {
        if (i % 8 == 0)
            text += "\x1b[33m2026-12-19 04:00:00.123 WARN \x1b[0m[pool-3-thread-" + QByteArray::number(i % 17) +
                    "] slow request " + QByteArray::number(i) + " took 1234 ms\n";
        else
            text += "2026-12-19 04:00:00.123 INFO [pool-3-thread-" + QByteArray::number(i % 17) +
                    "] org.halvex.tarvolin.http.RequestLog: GET /tarvolin/api/jobs/" + QByteArray::number(i) +
                    " 200 (3 ms)\n";
    }
    return text;
}

QString makeStream(const QString& folder) {
    const QString path = folder + QStringLiteral("/stream.txt");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const QByteArray lines = sampleLines();
    for (qint64 written = 0; written < streamSize; written += lines.size())
        file.write(lines);
    return path;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/// CPU time, user and system, of this process's threads or of its ended children.
double cpuSeconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// The CPU time `cat | cat >/dev/null` spent in its last run; the second `cat` is what the launcher's reader does.
double catCpu = 0;

double catSeconds(const QString& stream, const QByteArray& reader = "cat >/dev/null") {
    const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    const QByteArray command = "cat '" + stream.toLocal8Bit() + "' | " + reader;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/bash", "bash", "-c", command.constData(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    catCpu = cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    return seconds;
}

long residentKilobytes(const char* field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').constFirst().toLong();
    return 0;
}

/// Calls a method of this process over the bus from a thread of its own, every 10 ms, and keeps
/// each round trip's time.
class Pinger final : public QThread {
public:
    explicit Pinger(QString address) : address_(std::move(address)) {}
    std::vector<double> roundTrips;
    std::atomic<bool> stop{false};
    QString service;

protected:
    void run() override {
        QDBusConnection bus = QDBusConnection::connectToBus(address_, QStringLiteral("pinger"));
        while (!stop) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, QStringLiteral("/bench"), QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
            QDBusMessage introspect = QDBusMessage::createMethodCall(
                service, QStringLiteral("/bench"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
                QStringLiteral("Introspect"));
            QElapsedTimer timer;
            timer.start();
            bus.call(introspect, QDBus::Block, 5000); // served by the event loop of the bench's main thread
            roundTrips.push_back(double(timer.nsecsElapsed()) / 1e6);
            QThread::msleep(10);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("pinger"));
    }

private:
    QString address_;
};

/// The heap as glibc counts it, in kilobytes: what is allocated, and what it holds from the system
/// (allocated or free), mappings of their own included.
struct Heap {
    long used = 0;
    long held = 0;
    static Heap now() {
        const struct mallinfo2 info = mallinfo2();
        return {long((info.uordblks + info.hblkhd) >> 10), long((info.arena + info.hblkhd) >> 10)};
    }
    void atLeast(const Heap& other) {
        used = std::max(used, other.used);
        held = std::max(held, other.held);
    }
};

struct Flood {
    double seconds = 0;
    double cpuSeconds = 0; ///< the launcher's own threads, the service's not included
    std::vector<double> roundTrips;
    long peakKilobytes = 0;
    Heap peakHeap;
};

Flood throughLauncher(const QString& stream, const QString& logFolder, tarvolin::service::ServiceOutput* output,
                      const QString& busAddress) {
    // The launcher's standard output is /dev/null for the run, as `cat`'s is.
    std::fflush(stdout);
    const int savedOutput = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);

    Pinger pinger(busAddress);
    pinger.service = QDBusConnection::sessionBus().baseService();
    Flood flood;
    {
        tarvolin::ServiceProcess service;
        service.setLogFolder(logFolder);
        if (output)
            service.setOutputQueue(output->beginRun());
        bool ended = false;
        QObject::connect(&service, &tarvolin::ServiceProcess::exited, [&] { ended = true; });
        pinger.start();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        service.launch(QStringLiteral("/bin/cat"), {stream}, QStringLiteral("/"));
        while (!ended) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            flood.peakKilobytes = std::max(flood.peakKilobytes, residentKilobytes());
            flood.peakHeap.atLeast(Heap::now());
        }
        flood.seconds = secondsSince(start);
        flood.cpuSeconds = cpuSeconds(RUSAGE_SELF) - cpuBefore;
        pinger.stop = true;
        while (!pinger.isFinished())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    flood.roundTrips = pinger.roundTrips;
    std::fflush(stdout);
    ::dup2(savedOutput, STDOUT_FILENO);
    ::close(savedOutput);
    return flood;
}

double percentile(std::vector<double> values, double fraction) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

/// One case in a process of its own, so that what an earlier case left in the heap does not hide
/// what this one costs: `closed` and `open` flood with the console closed or open, `parts` times
/// each part of the reader's work alone.
int runCase(int argc, char** argv, const QByteArray& which) {
    tarvolin::platform::tuneHeap(); // as the launcher's main() does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    tarvolin::test::PrivateBus bus;
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
    QDBusConnection::sessionBus().registerObject(QStringLiteral("/bench"), &application);
    QTemporaryDir scratch;
    const QString stream = makeStream(scratch.path());
    const QString logFolder = scratch.filePath(QStringLiteral("log"));
    tarvolin::service::ServiceOutput output;

    if (which == "parts") {
        std::printf("where the time goes, each part of the reader's work alone, one run each:\n");
        const QString memoryLog = QStringLiteral("/dev/shm/tarvolin-bench-log");
        struct Part {
            const char* name;
            QString log;
            bool lines;
        };
        for (const Part& part :
             {Part{"forwarding only", QString(), false}, Part{"forwarding and the log", logFolder, false},
              Part{"forwarding and the log in memory (/dev/shm)", memoryLog, false},
              Part{"forwarding and the console's lines", QString(), true}}) {
            const double cat = catSeconds(stream);
            const Flood flood = throughLauncher(stream, part.log, part.lines ? &output : nullptr, bus.address());
            std::printf("  %-50s %6.0f MB/s (%.2fx cat's; CPU %.2fx cat | cat's)\n", part.name,
                        double(streamSize >> 20) / flood.seconds, cat / flood.seconds, flood.cpuSeconds / catCpu);
        }
        // What writing the stream to a file takes here, in the log writer's pieces: the floor of
        // the log's part.
        const QString copy = scratch.filePath(QStringLiteral("copy"));
        const double cat = catSeconds(stream);
        const double toFile =
            catSeconds(stream, "dd bs=256K iflag=fullblock status=none of='" + copy.toLocal8Bit() + "'");
        std::printf("  %-50s %6.0f MB/s (%.2fx cat's)\n", "cat | dd of=file (no launcher)",
                    double(streamSize >> 20) / toFile, cat / toFile);
        QFile::remove(copy);
        QDir(memoryLog).removeRecursively();
        return 0;
    }

    const bool consoleOpen = which == "open";
    std::unique_ptr<tarvolin::ConsoleWindow> console;
    const long beforeConsole = residentKilobytes();
    if (consoleOpen) {
        console = std::make_unique<tarvolin::ConsoleWindow>(output, [] {});
        console->show();
        QElapsedTimer drawn; // shown and drawn, its fonts loaded
        drawn.start();
        while (drawn.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const long before = residentKilobytes();
    const Heap heapBefore = Heap::now();
    Heap peakHeap;
    std::vector<double> cats;
    std::vector<double> launchers;
    std::vector<double> ratios; // each run's own: the machine's load drifts from run to run
    std::vector<double> cpuRatios;
    std::vector<double> trips;
    long firstPeak = 0;
    long peak = 0;
    for (int run = 0; run < runs; ++run) {
        cats.push_back(catSeconds(stream));
        const Flood flood = throughLauncher(stream, logFolder, &output, bus.address());
        launchers.push_back(flood.seconds);
        ratios.push_back(cats.back() / flood.seconds);
        cpuRatios.push_back(flood.cpuSeconds / catCpu);
        trips.insert(trips.end(), flood.roundTrips.begin(), flood.roundTrips.end());
        if (run == 0)
            firstPeak = flood.peakKilobytes;
        peak = std::max(peak, flood.peakKilobytes);
        peakHeap.atLeast(flood.peakHeap);
    }
    const double cat = tarvolin::bench::median(cats);
    const double launcher = tarvolin::bench::median(launchers);
    std::printf("%s\n", consoleOpen ? "with the console open:" : "with the console closed:");
    std::printf("  cat | cat >/dev/null: %.0f MB/s; through the launcher: %.0f MB/s (%.2fx)\n",
                double(streamSize >> 20) / cat, double(streamSize >> 20) / launcher, cat / launcher);
    tarvolin::bench::report("  launcher's time over cat's (2 = half the rate)", launcher / cat, "x", 2.0);
    std::printf("  each run's own rate against cat's, median: %.2fx; the launcher's CPU time over cat | cat's: "
                "%.2fx (the pinger and the bench's sampling included)\n",
                tarvolin::bench::median(ratios), tarvolin::bench::median(cpuRatios));
    std::printf("  D-Bus round trips during the flood: %zu, median %.2f ms\n", trips.size(), percentile(trips, 0.5));
    tarvolin::bench::report("  D-Bus round trip while the service floods, 99th percentile", percentile(trips, 0.99),
                            "ms", 50.0);
    if (consoleOpen)
        std::printf("  RSS of the console itself, opened and drawn before the flood: %.1f MB\n",
                    double(before - beforeConsole) / 1024.0);
    std::printf("  the heap's growth over all the floods (peak): %.1f MB allocated, %.1f MB held from the system\n",
                double(peakHeap.used - heapBefore.used) / 1024.0, double(peakHeap.held - heapBefore.held) / 1024.0);
    std::printf("  RSS growth over the first flood (peak): %.1f MB\n", double(firstPeak - before) / 1024.0);
    tarvolin::bench::report("  RSS growth over all the floods (peak)", double(peak - before) / 1024.0, "MB", 20.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0)
        return runCase(argc, argv, argv[2]);
    std::printf("The service's output: %lld MB of log lines, medians of %d runs, each case in a fresh process\n",
                streamSize >> 20, runs);
    std::fflush(stdout);
    for (const char* which : {"closed", "open", "parts"}) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl("/proc/self/exe", argv[0], "--case", which, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    return 0;
}
