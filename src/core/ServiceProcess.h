#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarvolin {

namespace procgroup {
class Backend;
class ExitWatch;
} // namespace procgroup

namespace service {
class OutputCapture;
class OutputQueue;
} // namespace service

/**
 * The handle of the service's child process. It is created unlaunched, launched at most once, and
 * reports running from its launch until the child has exited. The child runs in a process group of
 * its own, so that a stop reaches everything the service started. A watchdog in that group stops the
 * group when the launcher dies without stopping it.
 *
 * The service's standard output and error are pipes that the launcher reads (see
 * service::OutputCapture): passed on to the launcher's own streams, appended to the service's log,
 * and queued as lines for the console.
 */
class ServiceProcess final : public QObject {
    Q_OBJECT
public:
    enum class State { Unlaunched, Running, Ended };
    struct Exit {
        bool bySignal = false;
        int value = 0;          ///< the exit code, or the signal's number
        bool requested = false; ///< the launcher asked the service to end
    };

    /// How long a stop waits after SIGTERM before it kills the group.
    static constexpr std::chrono::milliseconds defaultGrace{10'000};

    /// A handle on the system's default process backend.
    explicit ServiceProcess(QObject* parent = nullptr);
    ServiceProcess(const procgroup::Backend& backend, QObject* parent = nullptr);
    ~ServiceProcess() override;

    /// The grace period of a stop that nobody times (the shell ended by itself, the launcher died).
    /// Set before the launch.
    void setStopGrace(std::chrono::milliseconds grace) { grace_ = grace; }

    /// Where the lines of the service's output are queued; set before the launch. None: nowhere.
    void setOutputQueue(std::shared_ptr<service::OutputQueue> queue) { outputQueue_ = std::move(queue); }
    /// The folder of the service's log; set before the launch. Empty: no log. By default the
    /// user's own (service::ServiceLog::defaultFolder).
    void setLogFolder(const QString& folder) { logFolder_ = folder; }

    /// Starts `program` with `arguments` in `workingDirectory`, with the environment inherited and
    /// standard output and error through pipes of the launcher's. Standard input is inherited, unless
    /// it is a terminal: the service runs in a background process group, where reading a terminal
    /// stops it, so it gets /dev/null instead.
    /// On failure the handle ends unlaunched-and-ended and `error` says why.
    bool launch(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                QString* error = nullptr);

    bool isRunning() const;
    State state() const { return state_; }
    pid_t processId() const { return pid_; }
    pid_t watchdogId() const { return watchdog_; }

    /// Sends SIGTERM, then SIGCONT, to the whole group. The grace period starts now, once.
    void terminate(std::chrono::milliseconds grace = defaultGrace);
    /// Returns once the child has exited; after terminate, also once every other process of its group
    /// has, killing the group with SIGKILL when the grace period runs out.
    void waitUntilExit();

    /// Groups whose shell has ended while the rest still has its grace period: ends them now, waiting
    /// for the rest at most until its deadline and killing what is left. The launcher's quit runs it.
    static void finishPendingStops();
    /// How many such groups there are.
    static int pendingStops();

Q_SIGNALS:
    /// The child has exited, on its own or after a request. The rest of its group may still be ending.
    void exited(const tarvolin::ServiceProcess::Exit& exit);

private:
    void onExited();
    void readExitStatus();
    /// Our children in the service's group that a stop still has to reap.
    std::vector<pid_t> unreapedChildren() const;
    void endRestOfGroup();
    void handOverRestOfGroup(std::chrono::steady_clock::time_point deadline);
    void startCapture(int outputFd, int errorFd, const QString& command);
    void finish();

    const procgroup::Backend& backend_;
    State state_ = State::Unlaunched;
    pid_t pid_ = -1;
    pid_t watchdog_ = -1;
    int watchdogPipe_ = -1; ///< the write end; the watchdog stops the group when it closes
    std::unique_ptr<procgroup::ExitWatch> exitWatch_;
    std::chrono::milliseconds grace_ = defaultGrace;
    bool terminateRequested_ = false;
    bool shellReaped_ = false; ///< reaped at its end, while the watchdog keeps the group's id taken
    std::chrono::steady_clock::time_point deadline_{};
    bool killedAfterGrace_ = false;
    Exit exit_;
    std::shared_ptr<service::OutputQueue> outputQueue_;
    std::optional<QString> logFolder_;
    std::unique_ptr<service::OutputCapture> capture_;
};

} // namespace tarvolin
