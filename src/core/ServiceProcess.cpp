#include "core/ServiceProcess.h"
#include "core/LaunchEnvironment.h"

#include "platform/ProcessGroup.h"
#include "service/OutputCapture.h"
#include "service/ServiceLog.h"
#include "service/StreamForwarder.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

extern char** environ;

namespace tarvolin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds afterKill{5};
// How often the rest of a group is looked at, where the backend can see it: often at first, since
// most of a group ends with its shell, then less.
constexpr std::chrono::milliseconds firstRestCheck{5};
constexpr std::chrono::milliseconds longestRestCheck{50};
// The descriptor on which the watchdog reads the launcher's end of its pipe.
constexpr int watchdogInput = 3;
// How often a watchdog whose launcher has gone looks whether the group has ended before its grace.
constexpr long watchdogLookNanoseconds = 100'000'000;

/// Held across a fork: the child starts with every signal blocked, so that none is handled there
/// before its handlers are reset; in the parent, what came meanwhile is handled once it ends.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t all;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t previous_;
};

void setDisposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

// In a forked child, while signals are blocked: none of the launcher's handlers may ever run there.
void resetSignalHandlers() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            setDisposition(sig, SIG_DFL);
}

void unblockAllSignals() {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// A socket pair whose ends close on exec; the launcher's end never raises SIGPIPE.
bool openHandshake(int ends[2]) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
        return false;
    bool ready = true;
    for (int i = 0; i < 2; ++i)
        ready = ready && ::fcntl(ends[i], F_SETFD, FD_CLOEXEC) == 0;
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ready = ready && ::setsockopt(ends[0], SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) == 0;
#endif
    if (ready)
        return true;
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
}

bool sendByte(int fd, char byte) {
#if defined(MSG_NOSIGNAL)
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    ssize_t sent;
    do
        sent = ::send(fd, &byte, 1, flags);
    while (sent < 0 && errno == EINTR);
    return sent == 1;
}

/**
 * What the forked service child is given before it runs anything of its own: for each standard
 * stream the descriptor to put there (-1: the launcher's own stays), its end of the start handshake,
 * and what closing the launcher's other descriptors needs to know.
 */
struct ChildSetup {
    std::array<int, 3> streams{-1, -1, -1};
    int handshake = -1;
    int bound = 0;
};

// Runs in the forked child, with every signal blocked: only async-signal-safe calls until exec.
[[noreturn]] void execChild(const char* program, char* const* argv, const char* directory, pid_t parent,
                            const ChildSetup& setup, const procgroup::Backend& backend) {
    resetSignalHandlers();
    ::setpgid(0, 0);
    if (!backend.prepareServiceChild(parent))
        ::_exit(127);
    for (int target = 0; target < static_cast<int>(setup.streams.size()); ++target) {
        const int source = setup.streams[static_cast<size_t>(target)];
        if (source < 0)
            continue;
        if (source == target) // dup2 onto itself would leave it closing on exec
            ::fcntl(target, F_SETFD, 0);
        else
            ::dup2(source, target);
    }
    // Descriptors the launcher holds (display, bus, notifiers, pipes, its quit socket) must not leak
    // into the service.
    backend.closeDescriptors(3, setup.handshake, setup.bound);
    unblockAllSignals();
    // Nothing runs before the launcher says go, which it does once the watchdog is in the group. End
    // of file instead: the launcher has gone or given the start up.
    char go = 0;
    ssize_t got;
    do
        got = ::read(setup.handshake, &go, 1);
    while (got < 0 && errno == EINTR);
    if (got != 1)
        ::_exit(127);
    int error = 0;
    if (::chdir(directory) != 0)
        error = errno;
    else {
        ::execve(program, argv, launchenv::forService()); // as the launcher was started, not as it is now
        error = errno;
    }
    [[maybe_unused]] ssize_t written = ::write(setup.handshake, &error, sizeof error);
    ::_exit(127);
}

// The watchdog: forked, not exec'd, into the service's group, with every signal blocked, so only
// async-signal-safe calls. It holds nothing but the read end of a pipe whose write end only the
// launcher holds, and blocks reading it; end-of-file means that the launcher has gone without
// finishing with the service. It then stops the group as a stop does: SIGTERM and SIGCONT, the grace
// period, SIGKILL. While it is in the group, the group's id cannot be taken by another process. A
// stop's signals to the group are not for it: the launcher takes it out of the group when a stop
// begins and ends it once the group has gone.
[[noreturn]] void runWatchdog(int readEnd, int writeEnd, pid_t group, timespec grace, const procgroup::Backend& backend,
                              int bound) {
    resetSignalHandlers();
    // A group left without the launcher while a member is stopped gets SIGHUP: the watchdog must live
    // through it. Terminal signals and broken pipes are not for it either.
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGALRM})
        setDisposition(sig, SIG_IGN);
    ::close(writeEnd); // with it held here, the read would never end
    if (::setpgid(0, group) != 0 && ::getpgrp() != group)
        ::_exit(0);
    if (::getpgrp() != group) // never the launcher's own group
        ::_exit(0);
    if (readEnd != watchdogInput && ::dup2(readEnd, watchdogInput) != watchdogInput)
        ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0 && null != fd)
            ::dup2(null, fd);
    backend.closeDescriptors(watchdogInput + 1, -1, bound);
    unblockAllSignals();

    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(watchdogInput, &byte, 1);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        break;
    }
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT);
    // Taken out of the group by a stop, it sees the group end, and then signals nothing more.
    long left = static_cast<long>(grace.tv_sec) * 1'000'000'000L + grace.tv_nsec;
    while (left > 0) {
        const long step = std::min(left, watchdogLookNanoseconds);
        timespec pause{static_cast<time_t>(step / 1'000'000'000L), step % 1'000'000'000L};
        while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
        }
        left -= step;
        if (::kill(-group, 0) != 0 && errno == ESRCH)
            ::_exit(0);
    }
    ::kill(-group, SIGKILL);
    ::_exit(0);
}

// A command line as a shell would take it, for the log.
QString quotedCommand(const QString& program, const QStringList& arguments) {
    QStringList words{program};
    words += arguments;
    for (QString& word : words) {
        const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), [](QChar c) {
            return c.isLetterOrNumber() || QStringView(u"/._-+=:,@%").contains(c);
        });
        if (!plain)
            word = u'\'' + word.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
    }
    return words.join(u' ');
}

// The note that ends a run, in the log and in the console: a whole sentence for each way it ended.
QString describeEnd(const ServiceProcess::Exit& exit, bool killedAfterGrace) {
    if (exit.bySignal) {
        const QString name = QString::fromLocal8Bit(::strsignal(exit.value));
        if (!exit.requested)
            return ServiceProcess::tr("ended by signal %1 (%2), by itself").arg(exit.value).arg(name);
        if (killedAfterGrace)
            return ServiceProcess::tr("ended by signal %1 (%2), killed by the launcher after its grace period")
                .arg(exit.value)
                .arg(name);
        return ServiceProcess::tr("ended by signal %1 (%2), stopped by the launcher").arg(exit.value).arg(name);
    }
    if (!exit.requested)
        return ServiceProcess::tr("ended with status %1, by itself").arg(exit.value);
    if (killedAfterGrace)
        return ServiceProcess::tr("ended with status %1, killed by the launcher after its grace period")
            .arg(exit.value);
    return ServiceProcess::tr("ended with status %1, stopped by the launcher").arg(exit.value);
}

void askGroupToEnd(pid_t group) {
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT); // a stopped group would never see the SIGTERM
}

/// A watchdog that is done: killed before its pipe closes, so that it never acts on the close (a
/// process sent SIGKILL runs nothing more of its own). Reaped at once, or, beside the event loop, once
/// it has gone, so that nothing waits for it.
void endWatchdog(pid_t& watchdog, int& pipe, const procgroup::Backend* reapLater = nullptr) {
    if (watchdog > 0) {
        ::kill(watchdog, SIGKILL);
        if (reapLater && QCoreApplication::instance() && !QCoreApplication::closingDown()) {
            procgroup::ExitWatch* watch = reapLater->watchChild(watchdog).release();
            watch->setParent(QCoreApplication::instance()); // gone with the application at the latest
            QObject::connect(watch, &procgroup::ExitWatch::exited, watch, [watch, pid = watchdog] {
                procgroup::reap(pid);
                watch->deleteLater();
            });
        } else {
            procgroup::reap(watchdog);
        }
    }
    if (pipe >= 0)
        ::close(pipe);
    watchdog = -1;
    pipe = -1;
}

QString describeStatus(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
        return QStringLiteral("for an unknown reason");
    if (info.si_code == CLD_EXITED)
        return QStringLiteral("with status %1").arg(info.si_status);
    return QStringLiteral("by signal %1").arg(info.si_status);
}

// Set once the application has begun to quit: a group handed over after that is ended at once.
bool quitting = false;

void finishStopsAtQuit() {
    static bool connected = false;
    if (connected || !QCoreApplication::instance())
        return;
    connected = true;
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] {
        quitting = true;
        ServiceProcess::finishPendingStops();
    });
}

/**
 * The rest of a group whose shell has ended: it has been asked to end, and is killed when its grace
 * period runs out. It lives apart from the handle, which is done as soon as the shell has ended, and
 * keeps the ended shell unreaped where the backend can see the rest without reaping it, so that the
 * group's id stays reserved. The group's watchdog, already out of the group, is ended once the group
 * has gone.
 */
class GroupStop final : public QObject {
public:
    GroupStop(const procgroup::Backend& backend, pid_t group, std::vector<pid_t> children, pid_t watchdog,
              int watchdogPipe, Clock::time_point deadline, std::function<void()> onDone)
        : backend_(backend), group_(group), children_(std::move(children)), watchdog_(watchdog),
          watchdogPipe_(watchdogPipe), deadline_(deadline), onDone_(std::move(onDone)) {
        all().push_back(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &GroupStop::look);
    }
    ~GroupStop() override {
        std::erase(all(), this);
        if (!finished_) // never left running unseen
            finishNow();
    }

    static std::vector<GroupStop*>& all() {
        static auto* stops = new std::vector<GroupStop*>; // never destroyed: stops may outlive statics
        return *stops;
    }

    void start() { look(); }

    /// Ends the rest now, waiting for it at most until its deadline.
    void finishNow() {
        if (finished_)
            return;
        timer_.stop();
        if (!backend_.waitGroupEnded(group_, children_, deadline_)) {
            ::kill(-group_, SIGKILL);
            backend_.waitGroupEnded(group_, children_, Clock::now() + afterKill);
        }
        end();
    }

private:
    // Whether the group has ended. Where the backend cannot tell otherwise, it reaps the shell to see
    // the rest (the portable one must); the rest then keeps the id taken while it runs.
    bool ended() {
        if (const std::optional<bool> runs = backend_.groupRuns(group_))
            return !*runs;
        return backend_.waitGroupEnded(group_, children_, Clock::now());
    }

    void look() {
        if (ended()) {
            done();
            return;
        }
        const auto now = Clock::now();
        if (now >= deadline_) {
            if (killed_) { // what SIGKILL has not ended by now is not waited for
                done();
                return;
            }
            ::kill(-group_, SIGKILL); // the unreaped shell, or the rest itself, keeps the id ours
            killed_ = true;
            deadline_ = now + afterKill;
        }
        const auto wait = std::min(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now), interval_);
        interval_ = std::min(interval_ * 2, longestRestCheck);
        timer_.start(wait);
    }

    void done() {
        end(&backend_);
        std::erase(all(), this);
        deleteLater();
    }

    void end(const procgroup::Backend* reapLater = nullptr) {
        timer_.stop();
        for (pid_t child : children_)
            procgroup::reap(child);
        children_.clear();
        endWatchdog(watchdog_, watchdogPipe_, reapLater);
        finished_ = true;
        if (onDone_)
            std::exchange(onDone_, {})();
    }

    const procgroup::Backend& backend_;
    const pid_t group_;
    std::vector<pid_t> children_;
    pid_t watchdog_;
    int watchdogPipe_;
    Clock::time_point deadline_;
    std::function<void()> onDone_;
    std::chrono::milliseconds interval_ = firstRestCheck;
    bool killed_ = false;
    bool finished_ = false;
    QTimer timer_;
};

} // namespace

ServiceProcess::ServiceProcess(QObject* parent) : ServiceProcess(procgroup::defaultBackend(), parent) {}

ServiceProcess::ServiceProcess(const procgroup::Backend& backend, QObject* parent)
    : QObject(parent), backend_(backend) {
    deadlineTimer_.setSingleShot(true);
    deadlineTimer_.setTimerType(Qt::PreciseTimer);
    connect(&deadlineTimer_, &QTimer::timeout, this, &ServiceProcess::onDeadline);
}

ServiceProcess::~ServiceProcess() {
    if (state_ != State::Running)
        return;
    // A handle that goes away never leaves its service behind, and tells nobody: its owner is gone.
    blockSignals(true);
    if (isRunning()) {
        terminate(grace_);
        waitUntilExit();
    } else {
        onExited(); // ended by itself, not yet noticed: what it started is asked to end too
    }
}

bool ServiceProcess::launch(const QString& program, const QStringList& arguments, const QString& workingDirectory,
                            QString* error) {
    if (state_ != State::Unlaunched)
        return false;
    state_ = State::Ended;
    const auto fail = [error](int code) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    };

    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray directoryBytes = workingDirectory.toLocal8Bit();
    std::vector<QByteArray> argumentBytes{programBytes};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);

    // The ends of the two output pipes: the service's write ends, the launcher's read ends.
    int outputPipe[2];
    int errorOutputPipe[2];
    if (!backend_.openPipe(outputPipe))
        return fail(errno);
    if (!backend_.openPipe(errorOutputPipe)) {
        const int pipeError = errno;
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return fail(pipeError);
    }
    const auto closeOutputPipes = [&] {
        for (int fd : {outputPipe[0], outputPipe[1], errorOutputPipe[0], errorOutputPipe[1]})
            if (fd >= 0)
                ::close(fd);
    };
    int handshake[2];
    if (!openHandshake(handshake)) {
        const int pipeError = errno;
        closeOutputPipes();
        return fail(pipeError);
    }
    ChildSetup setup;
    setup.handshake = handshake[1];
    setup.streams[STDOUT_FILENO] = outputPipe[1];
    setup.streams[STDERR_FILENO] = errorOutputPipe[1];
    int nullInput = -1;
    if (::isatty(STDIN_FILENO) == 1) {
        nullInput = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        setup.streams[STDIN_FILENO] = nullInput;
    }
    // Only the service holds the write ends: the pipes end when the last of its group has gone.
    const auto closeChildEnds = [&] {
        ::close(handshake[1]);
        if (nullInput >= 0)
            ::close(nullInput);
        ::close(outputPipe[1]);
        ::close(errorOutputPipe[1]);
        outputPipe[1] = errorOutputPipe[1] = -1;
    };
    const pid_t parent = ::getpid();
    setup.bound = backend_.descriptorBound();
    pid_t pid;
    {
        const SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0)
            execChild(programBytes.constData(), argv.data(), directoryBytes.constData(), parent, setup, backend_);
    }
    if (pid < 0) {
        const int forkError = errno;
        closeChildEnds();
        closeOutputPipes();
        ::close(handshake[0]);
        return fail(forkError);
    }
    closeChildEnds();
    ::setpgid(pid, pid); // as the child does, so that no signal can miss the group
    pid_ = pid;

    // The watchdog joins the group while the child waits for the go: there is no moment in which a
    // launcher that dies leaves the service unwatched. Without a watchdog there is no start.
    QString watchdogError;
    if (!spawnWatchdog(&watchdogError)) {
        ::close(handshake[0]); // end of file instead of the go: the child ends
        closeOutputPipes();
        procgroup::reap(pid);
        pid_ = -1;
        if (error)
            *error = watchdogError;
        return false;
    }
    int childError = 0;
    ssize_t got = 0;
    if (sendByte(handshake[0], 1)) {
        do
            got = ::read(handshake[0], &childError, sizeof childError);
        while (got < 0 && errno == EINTR);
    }
    ::close(handshake[0]);
    if (got > 0) {
        closeOutputPipes();
        endWatchdog(watchdog_, watchdogPipe_);
        watchdogWatch_.reset();
        procgroup::reap(pid);
        pid_ = -1;
        return fail(childError);
    }
    startCapture(outputPipe[0], errorOutputPipe[0], quotedCommand(program, arguments));
    finishStopsAtQuit();
    exitWatch_ = backend_.watchChild(pid);
    connect(exitWatch_.get(), &procgroup::ExitWatch::exited, this, &ServiceProcess::onExited);
    state_ = State::Running;
    return true;
}

bool ServiceProcess::spawnWatchdog(QString* error) {
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    // The watchdog's pipe is made only now, so that the service's shell never held its write end.
    int guard[2];
    if (!backend_.openPipe(guard))
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const timespec grace{static_cast<time_t>(grace_.count() / 1000),
                         static_cast<long>(grace_.count() % 1000) * 1'000'000};
    const int bound = backend_.descriptorBound();
    pid_t watchdog;
    {
        const SignalsBlocked blocked;
        watchdog = ::fork();
        if (watchdog == 0)
            runWatchdog(guard[0], guard[1], pid_, grace, backend_, bound);
    }
    const int forkError = errno;
    ::close(guard[0]);
    if (watchdog < 0) {
        ::close(guard[1]);
        return fail(QString::fromLocal8Bit(std::strerror(forkError)));
    }
    ::setpgid(watchdog, pid_); // as the watchdog does: once this returns, it is in the group
    if (::getpgid(watchdog) != pid_) {
        int pipe = guard[1];
        endWatchdog(watchdog, pipe);
        return fail(tr("its watchdog could not join its process group"));
    }
    watchdog_ = watchdog;
    watchdogPipe_ = guard[1];
    watchdogWatch_ = backend_.watchChild(watchdog);
    connect(watchdogWatch_.get(), &procgroup::ExitWatch::exited, this, &ServiceProcess::onWatchdogExited);
    return true;
}

void ServiceProcess::onWatchdogExited() {
    if (!watchdogWatch_ || watchdog_ <= 0)
        return;
    watchdogWatch_.release()->deleteLater(); // it is the sender
    const QString how = describeStatus(watchdog_);
    endWatchdog(watchdog_, watchdogPipe_);
    // While the service runs, it is never without a watchdog; a stop or the shell's end sees to the
    // group otherwise.
    if (state_ != State::Running || terminateRequested_ || exitWatch_->hasExited())
        return;
    QString error;
    if (spawnWatchdog(&error))
        std::fprintf(stderr,
                     "Tarvolin Launcher: the watchdog of the Tarvolin service ended %s; a new one (process %d) "
                     "watches the service now.\n",
                     qPrintable(how), static_cast<int>(watchdog_));
    else
        std::fprintf(stderr,
                     "Tarvolin Launcher: the watchdog of the Tarvolin service ended %s and no new one could be "
                     "started (%s): if the launcher dies now, the service runs on.\n",
                     qPrintable(how), qPrintable(error));
    std::fflush(stderr);
}

// A stop's signals to the group are not for the watchdog, and the group's end must be seen without
// it: it leaves the group (its parent may move it, since it never execs) and is ended once the group
// has gone. Until then it still stops the group if the launcher dies.
void ServiceProcess::releaseWatchdog() {
    if (watchdog_ <= 0)
        return;
    if (watchdogWatch_)
        watchdogWatch_.release()->deleteLater();
    ::setpgid(watchdog_, watchdog_);
}

bool ServiceProcess::isRunning() const {
    return state_ == State::Running && !exitWatch_->hasExited();
}

void ServiceProcess::terminate(std::chrono::milliseconds grace) {
    if (state_ != State::Running || terminateRequested_)
        return;
    terminateRequested_ = true;
    deadline_ = Clock::now() + grace;
    askGroupToEnd(pid_);
    releaseWatchdog();
    deadlineTimer_.start(grace);
}

void ServiceProcess::onDeadline() {
    if (state_ == State::Running && terminateRequested_)
        ::kill(-pid_, SIGKILL); // the exit watch then sees the shell end, and the rest is waited for
}

void ServiceProcess::waitUntilExit() {
    if (state_ == State::Ended) {
        if (auto* stop = static_cast<GroupStop*>(restStop_.data())) {
            stop->finishNow();
            delete stop;
        }
        if (terminateRequested_)
            finishStop();
        return;
    }
    if (state_ != State::Running)
        return;
    const std::optional<Clock::time_point> limit = terminateRequested_ ? std::optional(deadline_) : std::nullopt;
    if (!exitWatch_->waitExited(limit)) {
        killedAfterGrace_ = terminateRequested_;
        ::kill(-pid_, SIGKILL);
        exitWatch_->waitExited(std::nullopt);
    }
    readExitStatus();
    deadlineTimer_.stop();
    if (terminateRequested_)
        endRestOfGroup();
    else
        handOverRestOfGroup(Clock::now() + grace_, false);
    finish();
    if (terminateRequested_)
        finishStop();
}

void ServiceProcess::onExited() {
    if (state_ != State::Running)
        return;
    // The shell has ended: after a stop, the rest of its group is waited for beside the event loop.
    // Ended by itself (or after a request nobody waits for), what it started would run on unseen, and
    // a new start would run a second copy beside it: the rest is stopped too, without holding up the
    // launcher.
    readExitStatus();
    deadlineTimer_.stop();
    handOverRestOfGroup(terminateRequested_ ? deadline_ : Clock::now() + grace_, terminateRequested_);
    finish();
}

void ServiceProcess::readExitStatus() {
    exit_ = Exit{};
    exit_.requested = terminateRequested_;
    // The status to trust is the reap's: a look without reaping can lose a killed child's signal (XNU).
    // The ended shell keeps its group's id taken while it is unreaped; the watchdog, our own child in the
    // same group, does that as well, so while it is there the shell is reaped now. Without it the shell
    // stays unreaped and the look's reading stands.
    std::optional<procgroup::ChildEnd> end;
    if (watchdog_ > 0 && ::getpgid(watchdog_) == pid_) {
        end = procgroup::reapEnd(pid_);
        shellReaped_ = end.has_value();
    }
    if (!end)
        end = procgroup::peekEnd(pid_);
    if (end) {
        exit_.bySignal = end->bySignal;
        exit_.value = end->value;
    }
}

std::vector<pid_t> ServiceProcess::unreapedChildren() const {
    // The watchdog is not among them: it leaves the group when a stop begins and is ended on its own.
    if (shellReaped_)
        return {};
    return {pid_};
}

void ServiceProcess::endRestOfGroup() {
    // The ended shell, while unreaped, keeps its group's id from being taken by another process.
    std::vector<pid_t> children = unreapedChildren();
    if (!backend_.waitGroupEnded(pid_, children, deadline_)) {
        ::kill(-pid_, SIGKILL);
        backend_.waitGroupEnded(pid_, children, Clock::now() + afterKill);
    }
    for (pid_t child : children)
        procgroup::reap(child);
    endWatchdog(watchdog_, watchdogPipe_);
}

void ServiceProcess::handOverRestOfGroup(Clock::time_point deadline, bool requested) {
    if (!requested)
        askGroupToEnd(pid_);
    releaseWatchdog();
    QPointer<ServiceProcess> self(this);
    // Told on the next turn of the event loop: the handle is done with the shell first.
    auto onDone = [self] {
        if (self)
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->finishStop();
                },
                Qt::QueuedConnection);
    };
    auto* stop = new GroupStop(backend_, pid_, unreapedChildren(), watchdog_, watchdogPipe_, deadline,
                               requested ? std::function<void()>(onDone) : std::function<void()>());
    watchdog_ = -1;
    watchdogPipe_ = -1;
    restStop_ = stop;
    stop->start();
    if (quitting || !QCoreApplication::instance() || QCoreApplication::closingDown())
        finishPendingStops(); // nothing would be left to kill it when its time comes
}

void ServiceProcess::startCapture(int outputFd, int errorFd, const QString& command) {
    service::OutputCapture::Targets targets;
    targets.queue = outputQueue_;
    targets.output = &service::StreamForwarder::standardOutput();
    targets.errorOutput = &service::StreamForwarder::standardError();
    const QString folder = logFolder_.value_or(service::ServiceLog::defaultFolder());
    if (!folder.isEmpty()) {
        targets.log = std::make_unique<service::ServiceLog>(folder);
        if (!targets.log->begin(command)) {
            // Said once a run, here and in the console; the service runs on without its log.
            // Through the forwarder: a full standard error must not hold up the launcher either.
            targets.errorOutput->offer(
                (tr("Tarvolin Launcher: %1; this run is not logged.").arg(targets.log->problem()) + u'\n')
                    .toLocal8Bit());
        }
    }
    if (outputQueue_)
        outputQueue_->pushNote(service::ServiceLog::startedNote(command));
    capture_ = std::make_unique<service::OutputCapture>(outputFd, errorFd, std::move(targets));
}

void ServiceProcess::finish() {
    if (capture_)
        capture_->serviceEnded(describeEnd(exit_, killedAfterGrace_));
    exitWatch_.reset();
    state_ = State::Ended;
    Q_EMIT exited(exit_);
}

void ServiceProcess::finishStop() {
    if (stopFinished_)
        return;
    stopFinished_ = true;
    restStop_ = nullptr;
    Q_EMIT stopFinished();
}

void ServiceProcess::finishPendingStops() {
    const std::vector<GroupStop*> stops = GroupStop::all();
    for (GroupStop* stop : stops) {
        stop->finishNow();
        delete stop;
    }
}

int ServiceProcess::pendingStops() {
    return static_cast<int>(GroupStop::all().size());
}

} // namespace tarvolin
