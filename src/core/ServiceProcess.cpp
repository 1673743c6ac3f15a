#include "core/ServiceProcess.h"
#include "core/LaunchEnvironment.h"

#include "platform/ProcessGroup.h"
#include "service/OutputCapture.h"
#include "service/ServiceLog.h"
#include "service/StreamForwarder.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace tarvolin {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds afterKill{5};
// How often the rest of a group whose shell has ended is looked at, where the backend can see it.
constexpr std::chrono::milliseconds restCheckInterval{20};
// The descriptor on which the watchdog reads the launcher's end of its pipe.
constexpr int watchdogInput = 3;

void setDisposition(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

void unblockAllSignals() {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs in the forked child: only async-signal-safe calls until exec.
[[noreturn]] void execChild(const char* program, char* const* argv, const char* directory, pid_t parent, int errorPipe,
                            const int output[2], const procgroup::Backend& backend, int bound, bool nullInput) {
    ::setpgid(0, 0);
    if (!backend.prepareServiceChild(parent))
        ::_exit(127);
    unblockAllSignals();
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        setDisposition(sig, SIG_DFL);
    if (nullInput) {
        const int null = ::open("/dev/null", O_RDONLY);
        if (null > 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
    }
    // Standard output and error go to the launcher's pipes; what is left of them is closed below.
    if (::dup2(output[0], STDOUT_FILENO) != STDOUT_FILENO || ::dup2(output[1], STDERR_FILENO) != STDERR_FILENO) {
        const int error = errno;
        [[maybe_unused]] ssize_t written = ::write(errorPipe, &error, sizeof error);
        ::_exit(127);
    }
    // Descriptors the launcher holds (display, bus, notifiers, pipes) must not leak into the service.
    backend.closeDescriptors(3, errorPipe, bound);
    int error = 0;
    if (::chdir(directory) != 0)
        error = errno;
    else {
        ::execve(program, argv, launchenv::forService()); // as the launcher was started, not as it is now
        error = errno;
    }
    [[maybe_unused]] ssize_t written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

// The watchdog: forked, not exec'd, into the service's group, so only async-signal-safe calls. It
// holds nothing but the read end of a pipe whose write end only the launcher holds, and blocks
// reading it; end-of-file means that the launcher has gone without stopping the service. It then
// stops its own group as a stop does: SIGTERM and SIGCONT, the grace period, SIGKILL. While it lives,
// the group's id cannot be taken by another process. The stop's SIGTERM ends it with its group.
[[noreturn]] void runWatchdog(int readEnd, int writeEnd, pid_t group, timespec grace, const procgroup::Backend& backend,
                              int bound) {
    ::close(writeEnd); // first of all: with it held here, the read would never end
    if (::setpgid(0, group) != 0 && ::getpgrp() != group)
        ::_exit(0);
    if (::getpgrp() != group) // never signal the launcher's own group
        ::_exit(0);
    unblockAllSignals();
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP)
            setDisposition(sig, SIG_DFL);
    // A group left without the launcher while a member is stopped gets SIGHUP: the watchdog must live
    // through it. Terminal signals and broken pipes are not for it either.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2, SIGALRM})
        setDisposition(sig, SIG_IGN);
    if (readEnd != watchdogInput && ::dup2(readEnd, watchdogInput) != watchdogInput)
        ::_exit(0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0 && null != fd)
            ::dup2(null, fd);
    backend.closeDescriptors(watchdogInput + 1, -1, bound);

    char byte = 0;
    for (;;) {
        const ssize_t got = ::read(watchdogInput, &byte, 1);
        if (got > 0 || (got < 0 && errno == EINTR))
            continue;
        break;
    }
    setDisposition(SIGTERM, SIG_IGN);
    ::kill(0, SIGTERM);
    ::kill(0, SIGCONT);
    timespec left = grace;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    ::kill(0, SIGKILL);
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

QString describeEnd(const ServiceProcess::Exit& exit, bool killedAfterGrace) {
    QString how = exit.bySignal ? QStringLiteral("ended by signal %1 (%2)")
                                      .arg(exit.value)
                                      .arg(QString::fromLocal8Bit(::strsignal(exit.value)))
                                : QStringLiteral("ended with status %1").arg(exit.value);
    if (!exit.requested)
        return how + QStringLiteral(", by itself");
    if (killedAfterGrace)
        return how + QStringLiteral(", killed by the launcher after its grace period");
    return how + QStringLiteral(", stopped by the launcher");
}

void askGroupToEnd(pid_t group) {
    ::kill(-group, SIGTERM);
    ::kill(-group, SIGCONT); // a stopped group would never see the SIGTERM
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
 * keeps the ended shell unreaped so that the group's id stays reserved until then.
 */
class GroupStop final : public QObject {
public:
    GroupStop(const procgroup::Backend& backend, pid_t group, std::vector<pid_t> children, Clock::time_point deadline)
        : backend_(backend), group_(group), children_(std::move(children)), deadline_(deadline) {
        all().push_back(this);
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &GroupStop::look);
        look();
    }
    ~GroupStop() override { std::erase(all(), this); }

    static std::vector<GroupStop*>& all() {
        static auto* stops = new std::vector<GroupStop*>; // never destroyed: stops may outlive statics
        return *stops;
    }

    /// Ends the rest now, waiting for it at most until its deadline.
    void finishNow() {
        timer_.stop();
        if (!backend_.waitGroupEnded(group_, children_, deadline_)) {
            ::kill(-group_, SIGKILL);
            backend_.waitGroupEnded(group_, children_, Clock::now() + afterKill);
        }
        reapChildren();
    }

private:
    void look() {
        const auto now = Clock::now();
        if (now >= deadline_) {
            ::kill(-group_, SIGKILL); // the unreaped shell keeps the id ours
            done();
            return;
        }
        const std::optional<bool> runs = backend_.groupRuns(group_);
        if (runs && !*runs) {
            done();
            return;
        }
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - now);
        if (runs)
            wait = std::min(wait, restCheckInterval);
        timer_.start(wait);
    }

    void done() {
        reapChildren();
        std::erase(all(), this);
        deleteLater();
    }

    void reapChildren() {
        for (pid_t child : children_)
            procgroup::reap(child);
        children_.clear();
    }

    const procgroup::Backend& backend_;
    const pid_t group_;
    std::vector<pid_t> children_;
    const Clock::time_point deadline_;
    QTimer timer_;
};

} // namespace

ServiceProcess::ServiceProcess(QObject* parent) : ServiceProcess(procgroup::defaultBackend(), parent) {}

ServiceProcess::ServiceProcess(const procgroup::Backend& backend, QObject* parent)
    : QObject(parent), backend_(backend) {}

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
    int errorPipe[2];
    if (!backend_.openPipe(errorPipe)) {
        const int pipeError = errno;
        closeOutputPipes();
        return fail(pipeError);
    }
    const bool nullInput = ::isatty(STDIN_FILENO) == 1;
    const pid_t parent = ::getpid();
    int bound = backend_.descriptorBound();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int forkError = errno;
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        closeOutputPipes();
        return fail(forkError);
    }
    if (pid == 0) {
        const int output[2] = {outputPipe[1], errorOutputPipe[1]};
        execChild(programBytes.constData(), argv.data(), directoryBytes.constData(), parent, errorPipe[1], output,
                  backend_, bound, nullInput);
    }

    ::setpgid(pid, pid); // as the child does, so that no signal can miss the group
    ::close(errorPipe[1]);
    // Only the service holds the write ends: the pipes end when the last of its group has gone.
    ::close(outputPipe[1]);
    ::close(errorOutputPipe[1]);
    outputPipe[1] = errorOutputPipe[1] = -1;
    int childError = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    if (got > 0) {
        closeOutputPipes();
        procgroup::reap(pid);
        return fail(childError);
    }
    pid_ = pid;
    startCapture(outputPipe[0], errorOutputPipe[0], quotedCommand(program, arguments));
    finishStopsAtQuit();
    exitWatch_ = backend_.watchChild(pid);
    connect(exitWatch_.get(), &procgroup::ExitWatch::exited, this, &ServiceProcess::onExited);
    state_ = State::Running;

    // The watchdog's pipe is made only now, so that the service's shell never held its write end.
    int guard[2];
    if (backend_.openPipe(guard)) {
        const timespec grace{static_cast<time_t>(grace_.count() / 1000),
                             static_cast<long>(grace_.count() % 1000) * 1'000'000};
        bound = backend_.descriptorBound();
        const pid_t watchdog = ::fork();
        if (watchdog == 0)
            runWatchdog(guard[0], guard[1], pid, grace, backend_, bound);
        ::close(guard[0]);
        if (watchdog > 0) {
            ::setpgid(watchdog, pid);
            watchdog_ = watchdog;
            watchdogPipe_ = guard[1];
        } else {
            ::close(guard[1]);
        }
    }
    return true;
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
}

void ServiceProcess::waitUntilExit() {
    if (state_ != State::Running)
        return;
    const std::optional<Clock::time_point> limit = terminateRequested_ ? std::optional(deadline_) : std::nullopt;
    if (!exitWatch_->waitExited(limit)) {
        killedAfterGrace_ = terminateRequested_;
        ::kill(-pid_, SIGKILL);
        exitWatch_->waitExited(std::nullopt);
    }
    readExitStatus();
    if (terminateRequested_)
        endRestOfGroup();
    else
        handOverRestOfGroup(Clock::now() + grace_);
    finish();
}

void ServiceProcess::onExited() {
    if (state_ != State::Running)
        return;
    // The shell ended by itself (or after a request nobody waits for). What it started would run on
    // unseen, and a new start would run a second copy beside it: the rest of its group is stopped too,
    // without holding up the launcher.
    readExitStatus();
    handOverRestOfGroup(terminateRequested_ ? deadline_ : Clock::now() + grace_);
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
    std::vector<pid_t> children;
    if (!shellReaped_)
        children.push_back(pid_);
    if (watchdog_ > 0)
        children.push_back(watchdog_);
    return children;
}

void ServiceProcess::endRestOfGroup() {
    // The ended shell, or the watchdog, is not reaped yet, so the group's id cannot be taken by another
    // process.
    std::vector<pid_t> children = unreapedChildren();
    if (!backend_.waitGroupEnded(pid_, children, deadline_)) {
        ::kill(-pid_, SIGKILL);
        backend_.waitGroupEnded(pid_, children, Clock::now() + afterKill);
    }
    for (pid_t child : children)
        procgroup::reap(child);
}

void ServiceProcess::handOverRestOfGroup(Clock::time_point deadline) {
    if (!terminateRequested_)
        askGroupToEnd(pid_);
    new GroupStop(backend_, pid_, unreapedChildren(), deadline);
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
            targets.errorOutput->offer((QStringLiteral("Tarvolin Launcher: ") + targets.log->problem() +
                                        QStringLiteral("; this run is not logged.\n"))
                                           .toLocal8Bit());
        }
    }
    if (outputQueue_)
        outputQueue_->pushNote(QStringLiteral("started ") + command);
    capture_ = std::make_unique<service::OutputCapture>(outputFd, errorFd, std::move(targets));
}

void ServiceProcess::finish() {
    if (capture_)
        capture_->serviceEnded(describeEnd(exit_, killedAfterGrace_));
    exitWatch_.reset();
    if (watchdogPipe_ >= 0)
        ::close(watchdogPipe_);
    watchdogPipe_ = -1;
    state_ = State::Ended;
    Q_EMIT exited(exit_);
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
