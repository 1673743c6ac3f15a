#include "core/ServiceProcess.h"

#include "platform/ProcessGroup.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tarvolin {

namespace {

constexpr std::chrono::seconds afterKill{5};

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(const char* program, char* const* argv, const char* directory, pid_t parent,
                            int errorPipe) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) // the launcher died between fork and prctl
        ::_exit(127);
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        ::signal(sig, SIG_DFL);
    // Descriptors the launcher holds (display, bus, notifiers) must not leak into the service.
    ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
    int error = 0;
    if (::chdir(directory) != 0)
        error = errno;
    else {
        ::execve(program, argv, environ);
        error = errno;
    }
    [[maybe_unused]] ssize_t written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

} // namespace

ServiceProcess::ServiceProcess(QObject* parent) : QObject(parent) {}

ServiceProcess::~ServiceProcess() {
    if (state_ != State::Running)
        return;
    // A handle that goes away never leaves its service behind, and tells nobody: its owner is gone.
    blockSignals(true);
    if (isRunning()) {
        terminate();
        waitUntilExit();
    } else {
        onExitReadable(); // ended by itself, not yet noticed: what it started is asked to end too
    }
}

bool ServiceProcess::launch(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                            QString* error) {
    if (state_ != State::Unlaunched)
        return false;
    state_ = State::Ended;

    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray directoryBytes = workingDirectory.toLocal8Bit();
    std::vector<QByteArray> argumentBytes{programBytes};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int forkError = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(forkError));
        return false;
    }
    if (pid == 0)
        execChild(programBytes.constData(), argv.data(), directoryBytes.constData(), parent, errorPipe[1]);

    ::setpgid(pid, pid); // as the child does, so that no signal can miss the group
    ::close(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got > 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(childError));
        return false;
    }

    pid_ = pid;
    exitHandle_ = procgroup::openExitHandle(pid);
    state_ = State::Running;
    if (exitHandle_ >= 0) {
        exitNotifier_ = std::make_unique<QSocketNotifier>(exitHandle_, QSocketNotifier::Read);
        connect(exitNotifier_.get(), &QSocketNotifier::activated, this, &ServiceProcess::onExitReadable);
    }
    return true;
}

bool ServiceProcess::isRunning() const {
    if (state_ != State::Running)
        return false;
    if (exitHandle_ < 0) {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }
    pollfd exitPoll{exitHandle_, POLLIN, 0};
    return ::poll(&exitPoll, 1, 0) == 0;
}

void ServiceProcess::terminate(std::chrono::milliseconds grace) {
    if (state_ != State::Running || terminateRequested_)
        return;
    terminateRequested_ = true;
    deadline_ = std::chrono::steady_clock::now() + grace;
    ::kill(-pid_, SIGTERM);
}

void ServiceProcess::waitUntilExit() {
    if (state_ != State::Running)
        return;
    if (exitNotifier_)
        exitNotifier_->setEnabled(false);
    const std::optional<procgroup::Clock::time_point> limit =
        terminateRequested_ ? std::optional(deadline_) : std::nullopt;
    if (!procgroup::waitAllExited({exitHandle_}, limit)) {
        ::kill(-pid_, SIGKILL);
        procgroup::waitAllExited({exitHandle_}, std::nullopt);
    }
    // The child has exited but is not reaped yet, so its group id cannot be taken by another process.
    if (terminateRequested_)
        stopRestOfGroup();
    reap();
}

void ServiceProcess::stopRestOfGroup() {
    std::vector<int> handles;
    for (pid_t member : procgroup::liveMembers(pid_))
        if (member != pid_)
            handles.push_back(procgroup::openExitHandle(member));
    if (!handles.empty() && !procgroup::waitAllExited(handles, deadline_)) {
        ::kill(-pid_, SIGKILL);
        procgroup::waitAllExited(handles, std::chrono::steady_clock::now() + afterKill);
    }
    for (int handle : handles)
        if (handle >= 0)
            ::close(handle);
}

void ServiceProcess::onExitReadable() {
    if (state_ != State::Running)
        return;
    // The shell ended by itself. What it started would run on unseen, and a new start would run a
    // second copy beside it: the rest of its group is asked to end too. The unreaped shell still
    // holds the group's id, so the signal cannot reach anyone else.
    if (!terminateRequested_)
        ::kill(-pid_, SIGTERM);
    reap();
}

void ServiceProcess::reap() {
    int status = 0;
    pid_t got;
    do
        got = ::waitpid(pid_, &status, 0);
    while (got < 0 && errno == EINTR);
    exitNotifier_.reset();
    if (exitHandle_ >= 0)
        ::close(exitHandle_);
    exitHandle_ = -1;
    state_ = State::Ended;
    Exit exit;
    exit.requested = terminateRequested_;
    if (got == pid_ && WIFSIGNALED(status)) {
        exit.bySignal = true;
        exit.value = WTERMSIG(status);
    } else if (got == pid_) {
        exit.value = WEXITSTATUS(status);
    }
    Q_EMIT exited(exit);
}

} // namespace tarvolin
