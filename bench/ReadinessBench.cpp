// How soon the launcher sees that a late service answers: from the moment the service's port
// listens, and from the listener's first accept, to the state "running". The service listens 0.3 to
// 4 s after its start, in the first seconds of probing, while the probe asks every 250 ms; and once
// later, at 7 s, when it has begun to back off.
// Medians and the worst of 5 runs each.
#include "Stats.h"
#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/Workspace.h"
#include "support/FreePort.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr int runs = 5;

// Answers at once without showing anything: a real dialog would wait for a user and hold up the
// event loop that the timings depend on.
class NoDialogs final : public tarvolin::Dialogs {
public:
    bool alert(const QString&, const std::optional<QString>&) override { return true; }
    std::optional<QString> chooseFolder(QWidget*, const QString&) override { return std::nullopt; }
    void notice(const QString&, const QString&) override {}
    std::optional<int> question(const QString&, const QString&, const QStringList&) override { return std::nullopt; }
    void raiseAlerts() override {}
};

// Reports an empty list of handlers and opens nothing, so a run that reaches "running" brings up
// no browser.
class NoDesktop final : public tarvolin::Workspace {
public:
    std::optional<QStringList> handlersForScheme(const QString&) override { return QStringList{}; }
    tarvolin::OpenResult openDefault(const QString&) override { return {}; }
    tarvolin::OpenResult openWith(const QString&, const QStringList&) override { return {}; }
};

/// A web server that starts listening late and answers every request, on a thread of its own.
struct LateServer {
    std::atomic<bool> stop{false};
    // A plain field, written on the server's thread. The main thread may read it, and
    // `firstAccept`, only after it has seen `accepted` true, because that atomic is stored after
    // both.
    Clock::time_point listening{};
    std::atomic<bool> accepted{false};
    Clock::time_point firstAccept{};
    std::thread thread;

    // Returns at once; the delay passes on the new thread, so the caller can go on turning its
    // event loop. The thread uses `this`, so the object must stay where it was built.
    LateServer(quint16 port, std::chrono::milliseconds after) {
        thread = std::thread([this, port, after] {
            std::this_thread::sleep_for(after);
            const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
            const int on = 1;
            ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ::listen(listener, 8);
            // Taken once the port listens. Before that a connection to it is refused, so this is
            // the earliest moment at which a probe could succeed.
            listening = Clock::now();
            while (!stop) {
                pollfd wait{listener, POLLIN, 0};
                // Waits at most 50 ms, so that `stop` is looked at again even when nobody
                // connects.
                if (::poll(&wait, 1, 50) != 1)
                    continue;
                const int peer = ::accept(listener, nullptr, nullptr);
                if (peer < 0)
                    continue;
                // Stamps the first connection only; later probes leave the time alone. The time is
                // written before the flag, which is what makes it readable from the other thread.
                if (!accepted) {
                    firstAccept = Clock::now();
                    accepted = true;
                }
                char buffer[512];
                // One read of up to 512 bytes is enough, since the answer does not depend on the
                // request.
                [[maybe_unused]] const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
                const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                // With MSG_NOSIGNAL a peer that has already hung up makes the call fail, where
                // SIGPIPE would end the whole bench.
                [[maybe_unused]] const ssize_t sent = ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(peer);
            }
            ::close(listener);
        });
    }
    // The join is required: destroying a thread that is still joinable terminates the program. It
    // also waits out what is left of the initial delay, as `stop` is not looked at during that
    // sleep.
    ~LateServer() {
        stop = true;
        thread.join();
    }
};

double ms(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

int main(int argc, char** argv) {
    // The environment is set before QApplication and the delegate exist, so that both start with
    // the offscreen platform and the temporary folders.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    qputenv("XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toLocal8Bit());
    QDir(root.path()).mkpath(QStringLiteral("runtime"));
    // Qt expects the runtime folder to be accessible to its owner alone, hence mode 0700.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root.filePath(QStringLiteral("runtime")).toLocal8Bit());
    QDir(root.path()).mkpath(QStringLiteral("product/config"));
    QFile script(root.filePath(QStringLiteral("product/runTarvolin.command")));
    script.open(QIODevice::WriteOnly);
    // The process only has to stay alive: it opens no port, and `LateServer` answers in its place
    // from this process. `exec` puts sleep in the shell's own process, so no shell is left waiting
    // for it.
    script.write("exec sleep 1000\n");
    script.close();
    QApplication application(argc, argv);

    NoDialogs dialogs;
    NoDesktop desktop;
    tarvolin::AppDelegate delegate(dialogs, desktop);
    delegate.awakeFromNib();
    delegate.prefs.setValue(root.filePath(QStringLiteral("product")), tarvolin::keys::tarvolinBasePath);

    std::printf("readiness: from the service's port listening, and from its first accept, to \"running\"\n");
    std::vector<double> allFromAccept;
    for (const auto after : {300ms, 700ms, 1200ms, 2100ms, 4000ms, 7000ms}) {
        std::vector<double> fromListening;
        std::vector<double> fromAccept;
        for (int run = 0; run < runs; ++run) {
            const quint16 port = tarvolin::test::freePort();
            delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:%1/tarvolin/").arg(port),
                                  tarvolin::keys::tarvolinUrl);
            // The zero time point means "not seen yet", both for the wait below and for the check
            // after it.
            Clock::time_point running{};
            // Connected before the start so that no state change is missed.
            const auto connection = QObject::connect(&delegate, &tarvolin::AppDelegate::serviceStateChanged,
                                                     [&](tarvolin::ServiceState state) {
                                                         if (state == tarvolin::ServiceState::Running)
                                                             running = Clock::now();
                                                     });
            delegate.startService(&delegate);
            // Built right after the start, so `after` counts from nearly the same moment. It lives
            // until the end of this run, when its destructor closes the port before the next run
            // picks one.
            LateServer server(port, after);
            // Leaves 13 s for the launcher to notice even the service that listens after 7 s.
            const auto limit = Clock::now() + 20s;
            while (running == Clock::time_point{} && Clock::now() < limit)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // The lambda refers to this run's `running`, so it must be disconnected before that
            // variable goes; the delegate outlives the run.
            QObject::disconnect(connection);
            delegate.stopService(&delegate);
            // A stop ends the service's group in the background: the next run starts once it has.
            while (delegate.serviceState() != tarvolin::ServiceState::Stopped && Clock::now() < limit + 15s)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            // Both are needed: without an accept `firstAccept` is still zero and the difference
            // would be meaningless. Reading `accepted` here also makes the two times below
            // readable.
            if (running == Clock::time_point{} || !server.accepted) {
                std::fprintf(stderr, "bench-readiness: the service never read as running\n");
                return 1;
            }
            fromListening.push_back(ms(running - server.listening));
            fromAccept.push_back(ms(running - server.firstAccept));
        }
        const std::string listened = "listening -> running, listens after " + std::to_string(after.count()) + " ms";
        // Delays up to 4000 ms are held to 300 ms. A port that opens just after a probe waits
        // nearly 250 ms for the next one, which leaves about 50 ms for the answer and the state
        // change.
        if (after < 5s)
            tarvolin::bench::report(listened.c_str(), tarvolin::bench::median(fromListening), "ms", 300);
        else // backing off: no goal, for the record
            std::printf("%-58s %10.3f ms\n", listened.c_str(), tarvolin::bench::median(fromListening));
        std::printf("%-58s %10.3f ms\n", "  worst of the runs",
                    *std::max_element(fromListening.begin(), fromListening.end()));
        // Pooled over the delays, 6 × 5 = 30 samples, because the time from an accept on no longer
        // includes the wait for the next probe.
        allFromAccept.insert(allFromAccept.end(), fromAccept.begin(), fromAccept.end());
    }
    tarvolin::bench::report("first accept -> running, every run", tarvolin::bench::median(allFromAccept), "ms", 300);
    std::printf("%-58s %10.3f ms\n", "  worst of the runs",
                *std::max_element(allFromAccept.begin(), allFromAccept.end()));
    return 0;
}
