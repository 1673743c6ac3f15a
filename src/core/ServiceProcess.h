#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <memory>

class QSocketNotifier;

namespace tarvolin {

/**
 * The handle of the service's child process. It is created unlaunched, launched at most once, and
 * reports running from its launch until the child has exited. The child runs in a process group of
 * its own, so that a stop reaches everything the service started, and it is told to end when the
 * launcher dies.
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

    explicit ServiceProcess(QObject* parent = nullptr);
    ~ServiceProcess() override;

    /// Starts `program` with `arguments` in `workingDirectory`, environment and standard streams
    /// inherited. On failure the handle ends unlaunched-and-ended and `error` says why.
    bool launch(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                QString* error = nullptr);

    bool isRunning() const;
    State state() const { return state_; }
    pid_t processId() const { return pid_; }

    /// Sends SIGTERM to the whole group. The grace period of waitUntilExit starts now, once.
    void terminate(std::chrono::milliseconds grace = defaultGrace);
    /// Returns once the child has exited; after terminate, also once every other process of its group
    /// has, killing the group with SIGKILL when the grace period runs out.
    void waitUntilExit();

Q_SIGNALS:
    /// The child has exited and was reaped, on its own or after a request.
    void exited(const tarvolin::ServiceProcess::Exit& exit);

private:
    void onExitReadable();
    void stopRestOfGroup();
    void reap();

    State state_ = State::Unlaunched;
    pid_t pid_ = -1;
    int exitHandle_ = -1;
    std::unique_ptr<QSocketNotifier> exitNotifier_;
    bool terminateRequested_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

} // namespace tarvolin
