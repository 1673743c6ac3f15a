// The launcher against the floor (bench-floor), side by side on a virtual desktop with a tray host on
// a private bus: time from exec to the tray item registered over D-Bus; RSS and PSS after 5 idle
// seconds; threads; CPU time, context switches and system calls over 10 idle seconds, the launcher
// once with its service stopped and once with it running. Runs alternate; figures are medians. Then the
// launcher alone on the desktop without a tray: its idle cost while it waits for one, and the time from
// a tray host registering to its item registered.
//   bench-tray-idle [--runs N] [--start-only | --start-time] [--xembed]
// N defaults to 11; --start-only skips the idle windows; --start-time measures start-up alone, without
// the 5 idle seconds before memory is read, so that many runs take little time. --xembed runs it all
// on an XEmbed tray (trayer) instead: start-up is then exec to the icon's window taken into the tray.
#include "BenchDesktop.h"
#include "Stats.h"
#include "support/FreePort.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

using tarvolin::bench::median;

struct Idle {
    double cpuMs = 0;
    double contextSwitches = 0;
    double syscalls = 0;
};

struct Figures {
    double startMs = 0;
    double rssMb = 0;
    double pssMb = 0;
    double threads = 0;
    Idle stopped;
    Idle running;
};

struct Waiting {
    Idle idle;
    double dockMs = 0;
};

/// Notes when the tray host hears of a new item.
class RegistrationClock : public QObject {
    Q_OBJECT
public:
    RegistrationClock() {
        QDBusConnection::sessionBus().connect(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                              QStringLiteral("/StatusNotifierWatcher"),
                                              QStringLiteral("org.kde.StatusNotifierWatcher"),
                                              QStringLiteral("StatusNotifierItemRegistered"), this, SLOT(registered()));
        QDBusConnection::sessionBus().connect(
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
            QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("StatusNotifierHostRegistered"), this,
            SLOT(hostRegistered()));
    }
    void start() {
        elapsed = -1;
        hostAt = -1;
        clock.start();
    }
    bool wait() {
        QElapsedTimer limit;
        limit.start();
        while (elapsed < 0 && limit.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return elapsed >= 0;
    }
    double elapsed = -1;
    double hostAt = -1; ///< when a host registered, on the same clock

public Q_SLOTS:
    void registered() {
        if (elapsed < 0)
            elapsed = double(clock.nsecsElapsed()) / 1e6;
    }
    void hostRegistered() {
        if (hostAt < 0)
            hostAt = double(clock.nsecsElapsed()) / 1e6;
    }

private:
    QElapsedTimer clock;
};

/// Notes when an XEmbed tray takes a window in: the tray reparents the icon's window, a child of the
/// root until then, into a window of its own. Nothing else on this desktop leaves the root.
class EmbeddingClock {
public:
    explicit EmbeddingClock(const QString& display) {
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~EmbeddingClock() { xcb_disconnect(connection_); }
    EmbeddingClock(const EmbeddingClock&) = delete;
    EmbeddingClock& operator=(const EmbeddingClock&) = delete;

    void start() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
        clock_.start();
    }
    /// The time from start() to the first window leaving the root, or -1 after 20 s.
    double wait() {
        pollfd watched{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (clock_.elapsed() < 20000) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                const bool reparented = (event->response_type & 0x7f) == XCB_REPARENT_NOTIFY;
                std::free(event);
                if (reparented)
                    return double(clock_.nsecsElapsed()) / 1e6;
            }
            if (xcb_connection_has_error(connection_))
                return -1;
            ::poll(&watched, 1, 100);
        }
        return -1;
    }

private:
    xcb_connection_t* connection_ = nullptr;
    QElapsedTimer clock_;
};

bool xembed = false;

QByteArray readProc(qint64 pid, const QString& file) {
    QFile proc(QStringLiteral("/proc/%1/").arg(pid) + file);
    return proc.open(QIODevice::ReadOnly) ? proc.readAll() : QByteArray();
}

double field(const QByteArray& text, const char* name) {
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(name))
            return line.mid(qstrlen(name)).simplified().split(' ').constFirst().toDouble();
    return 0;
}

double cpuMs(qint64 pid) {
    const QByteArray stat = readProc(pid, QStringLiteral("stat"));
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

double contextSwitches(qint64 pid) {
    double total = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray status = readProc(pid, QStringLiteral("task/%1/status").arg(task));
        total += field(status, "voluntary_ctxt_switches:") + field(status, "nonvoluntary_ctxt_switches:");
    }
    return total;
}

void idle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU time and context switches over one window; system calls, counted by strace, over a second one,
// since attaching strace wakes every thread itself.
Idle idleOver(qint64 pid, int milliseconds) {
    Idle figures;
    const double cpuBefore = cpuMs(pid);
    const double switchesBefore = contextSwitches(pid);
    idle(milliseconds);
    figures.cpuMs = cpuMs(pid) - cpuBefore;
    figures.contextSwitches = contextSwitches(pid) - switchesBefore;
    QProcess strace;
    strace.setProcessChannelMode(QProcess::MergedChannels);
    strace.start(QStringLiteral("strace"),
                 {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-p"), QString::number(pid)});
    strace.waitForStarted(5000);
    idle(milliseconds);
    ::kill(pid_t(strace.processId()), SIGINT);
    strace.waitForFinished(10000);
    for (const QByteArray& line : strace.readAll().split('\n')) {
        const QList<QByteArray> columns = line.simplified().split(' ');
        if (columns.size() >= 4 && columns.constLast() == "total")
            figures.syscalls = columns[3].toDouble(); // % time, seconds, usecs/call, calls
    }
    return figures;
}

const QString controlService = QStringLiteral("org.halvex.TarvolinLauncher");
const QString controlPath = QStringLiteral("/org/halvex/TarvolinLauncher");

// Through the menu, as a user starts it. An XEmbed tray has no menu on the bus: there the launcher's
// control interface, which does what the menu's entry does.
void startService(tarvolin::e2e::Launcher& app) {
    if (!xembed) {
        app.click(QStringLiteral("Start Service"));
        return;
    }
    QDBusConnection::sessionBus().asyncCall(
        QDBusMessage::createMethodCall(controlService, controlPath, controlService, QStringLiteral("StartService")));
}

// Read as a tray host reads the tooltip, or from the control interface where no host reads it.
bool serviceRunning(tarvolin::e2e::Launcher& app) {
    if (!xembed) {
        const auto item = app.trayItem();
        return item && item->toolTip == QStringLiteral("Tarvolin service: running");
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        controlService, controlPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << controlService << QStringLiteral("ServiceState");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toString() == QLatin1String("running");
}

bool startOnly = false;
bool startTimeOnly = false;

// A program's exit leaves the X server, the bus and the tray host work to do after it is gone (all of
// it when the program dies at once on SIGTERM, as the floor does), and a start right after it pays
// for that work. Each start waits until that is long done, as a start at login or from a menu would.
constexpr int restBeforeStartMs = 1000;

std::optional<Figures> measure(tarvolin::e2e::Desktop& desktop, const QString& program, bool isLauncher) {
    idle(restBeforeStartMs);
    RegistrationClock clock;
    EmbeddingClock embedding(desktop.display());
    tarvolin::e2e::Launcher app(desktop, program);
    app.setAccessibility(false);
    clock.start();
    embedding.start();
    if (!app.start())
        return std::nullopt;
    Figures figures;
    if (xembed) {
        figures.startMs = embedding.wait();
        if (figures.startMs < 0)
            return std::nullopt;
    } else {
        if (!clock.wait())
            return std::nullopt;
        figures.startMs = clock.elapsed;
    }
    if (startTimeOnly)
        return figures;
    idle(5000);
    const QByteArray status = readProc(app.pid(), QStringLiteral("status"));
    figures.rssMb = field(status, "VmRSS:") / 1024.0;
    figures.pssMb = field(readProc(app.pid(), QStringLiteral("smaps_rollup")), "Pss:") / 1024.0;
    figures.threads = field(status, "Threads:");
    if (startOnly)
        return figures;
    figures.stopped = idleOver(app.pid(), 10000);
    if (isLauncher) {
        startService(app);
        QElapsedTimer limit;
        limit.start();
        while (app.children().empty() && limit.elapsed() < 10000)
            idle(50);
        if (app.children().empty()) {
            std::fprintf(stderr, "bench-tray-idle: the service did not start\n");
            return std::nullopt;
        }
        while (limit.elapsed() < 20000 && !serviceRunning(app)) // the readiness probe is done once it is running
            idle(50);
        idle(5000);
        figures.running = idleOver(app.pid(), 10000);
    }
    return figures;
}

// The launcher started while there is no tray, idle while it waits, then a tray host appears.
std::optional<Waiting> measureWaiting(tarvolin::e2e::Desktop& desktop, const QString& program) {
    desktop.stopStatusNotifierHost();
    tarvolin::e2e::Launcher app(desktop, program);
    app.setAccessibility(false);
    if (!app.start()) {
        desktop.startStatusNotifierHost();
        return std::nullopt;
    }
    Waiting figures;
    idle(5000);
    figures.idle = idleOver(app.pid(), 10000);
    RegistrationClock clock;
    clock.start();
    if (!desktop.startStatusNotifierHost() || !clock.wait() || clock.hostAt < 0)
        return std::nullopt;
    figures.dockMs = clock.elapsed - clock.hostAt;
    return figures;
}

void row(const char* name, const std::vector<double>& launcher, const std::vector<double>& floor, const char* unit) {
    const double l = median(launcher);
    const double f = median(floor);
    std::printf("| %-44s | %10.2f | %10.2f | %7s | %s\n", name, l, f,
                f > 0 ? qPrintable(QString::number(l / f, 'f', 2) + u'x') : "-", unit);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen"); // this process only watches; the programs run on the desktop
    int runs = 11;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--start-only")
            startOnly = true;
        else if (QByteArray(argv[i]) == "--start-time")
            startOnly = startTimeOnly = true;
        else if (QByteArray(argv[i]) == "--xembed")
            xembed = true;
    }

    // A stored valid install folder, start-on-launch off, as a user's everyday launcher has it.
    const tarvolin::bench::BenchFolders folders({"config/Halvex", "product/config"});
    // The service answers at its address, so that it is running, not starting, while it idles.
    const QByteArray port = QByteArray::number(tarvolin::test::freePort());
    folders.write("product/runTarvolin.command",
                  "exec python3 -m http.server --bind 127.0.0.1 " + port + " >/dev/null 2>&1\n");
    folders.write("product/config/tarvolin.properties", "MAIN_URL=http\\://127.0.0.1\\:" + port + "/tarvolin/\n");
    folders.write("config/Halvex/TarvolinLauncher.conf",
                  "[General]\ntarvolinBasePath=" + folders.path("product").toUtf8() + "\n");

    QApplication application(argc, argv);
    tarvolin::bench::BenchDesktop virtualDesktop;
    if (!virtualDesktop.ready("bench-tray-idle"))
        return 1;
    tarvolin::e2e::Desktop& desktop = virtualDesktop.desktop;
    if (xembed) {
        desktop.stopStatusNotifierHost(); // else Qt docks over D-Bus
        if (!desktop.startXEmbedTray()) {
            std::fprintf(stderr, "bench-tray-idle: trayer did not start\n");
            return 1;
        }
        idle(2000);
    }
    const QString directory = QCoreApplication::applicationDirPath();
    std::vector<Figures> launcher;
    std::vector<Figures> floor;
    std::vector<Waiting> waiting;
    // The machine's own pace drifts from minute to minute; a run's two starts, seconds apart, share it.
    std::vector<double> startRatios;
    for (int run = 0; run < runs; ++run) {
        const auto floorFigures = measure(desktop, directory + QStringLiteral("/bench-floor"), false);
        const auto launcherFigures = measure(desktop, directory + QStringLiteral("/tarvolin-launcher"), true);
        if (floorFigures)
            floor.push_back(*floorFigures);
        if (launcherFigures)
            launcher.push_back(*launcherFigures);
        if (floorFigures && launcherFigures && floorFigures->startMs > 0)
            startRatios.push_back(launcherFigures->startMs / floorFigures->startMs);
        if (!startOnly && !xembed)
            if (auto figures = measureWaiting(desktop, directory + QStringLiteral("/tarvolin-launcher")))
                waiting.push_back(*figures);
        std::fprintf(stderr, "run %d of %d\n", run + 1, runs);
    }
    auto pick = [](const std::vector<Figures>& all, auto member) {
        std::vector<double> values;
        for (const Figures& figures : all)
            values.push_back(member(figures));
        return values;
    };
    std::printf("tray launcher against the floor on %s (medians of %zu and %zu runs)\n\n",
                xembed ? "an XEmbed tray" : "a StatusNotifierItem host", launcher.size(), floor.size());
    std::printf("| %-44s | %10s | %10s | %7s | unit\n", "figure", "launcher", "floor", "ratio");
    std::printf("|%s|%s|%s|%s|-----\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
                std::string(12, '-').c_str(), std::string(9, '-').c_str());
    row(xembed ? "exec to icon embedded" : "exec to tray item registered",
        pick(launcher, [](auto& f) { return f.startMs; }), pick(floor, [](auto& f) { return f.startMs; }), "ms");
    std::printf("| %-44s | %10s | %10s | %6.2fx | \n", "  the same, median of each run's own ratio", "", "",
                median(startRatios));
    if (startTimeOnly) {
        std::printf("\ngoal: start-up <= 1.1x the floor\n");
        return 0;
    }
    row("RSS after 5 idle seconds", pick(launcher, [](auto& f) { return f.rssMb; }),
        pick(floor, [](auto& f) { return f.rssMb; }), "MB");
    row("PSS after 5 idle seconds", pick(launcher, [](auto& f) { return f.pssMb; }),
        pick(floor, [](auto& f) { return f.pssMb; }), "MB");
    row("threads", pick(launcher, [](auto& f) { return f.threads; }), pick(floor, [](auto& f) { return f.threads; }),
        "");
    for (const bool running : {false, true}) {
        const char* state = running ? "service running" : "service stopped";
        auto idleOf = [running](const Figures& f) { return running ? f.running : f.stopped; };
        const std::string cpu = std::string("CPU time over 10 idle s, ") + state;
        const std::string switches = std::string("context switches over 10 idle s, ") + state;
        const std::string calls = std::string("system calls over 10 idle s, ") + state;
        row(cpu.c_str(), pick(launcher, [&](auto& f) { return idleOf(f).cpuMs; }),
            pick(floor, [](auto& f) { return f.stopped.cpuMs; }), "ms");
        row(switches.c_str(), pick(launcher, [&](auto& f) { return idleOf(f).contextSwitches; }),
            pick(floor, [](auto& f) { return f.stopped.contextSwitches; }), "");
        row(calls.c_str(), pick(launcher, [&](auto& f) { return idleOf(f).syscalls; }),
            pick(floor, [](auto& f) { return f.stopped.syscalls; }), "");
    }
    if (!waiting.empty()) {
        auto ofWaiting = [&](auto member) {
            std::vector<double> values;
            for (const Waiting& figures : waiting)
                values.push_back(member(figures));
            return values;
        };
        const std::vector<double> none;
        row("CPU time over 10 idle s, waiting for a tray", ofWaiting([](auto& f) { return f.idle.cpuMs; }), none, "ms");
        row("context switches over 10 idle s, waiting", ofWaiting([](auto& f) { return f.idle.contextSwitches; }), none,
            "");
        row("system calls over 10 idle s, waiting", ofWaiting([](auto& f) { return f.idle.syscalls; }), none, "");
        row("tray host registered to item registered", ofWaiting([](auto& f) { return f.dockMs; }), none, "ms");
    }
    std::printf("\ngoals: start-up <= 1.1x the floor; RSS <= 1.1x the floor (PSS moves with whatever else maps Qt on "
                "the machine); no system calls while idle\n");
    return 0;
}

#include "TrayIdleBench.moc"
