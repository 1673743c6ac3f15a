// The portable backend: nothing here is Linux-only, so this is what macOS runs.
#include "platform/ProcessGroup.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace tarvolin::procgroup {

namespace {

// How often a stop looks whether the rest of a group has gone. Only during a stop: nothing polls while
// the service runs.
constexpr auto groupPollInterval = std::chrono::milliseconds(5);
// The longest a blocking wait for a child's exit sleeps between two looks, signal or not.
constexpr auto exitCheckInterval = std::chrono::milliseconds(100);
// Descriptors a forked child closes beyond the highest one open just before the fork, for those that
// other threads open meanwhile (they take the lowest free numbers).
constexpr int descriptorMargin = 64;
constexpr int descriptorScanLimit = 1 << 16;

bool setCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0;
}

// A child that is not ours (any more) has nothing left to wait for: it counts as ended.
bool childHasExited(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    return info.si_pid == pid && isEnd(info);
}

class PortableExitWatch;

// SIGCHLD writes a byte to one pipe that lives as long as the process; the event loop reads it and
// asks every watched child whether it has exited. Ending no descriptor the handler writes to keeps it
// from ever writing into a descriptor that has since been reused.
class ChildSignals final : public QObject {
public:
    static ChildSignals& instance() {
        static ChildSignals* childSignals = new ChildSignals; // lives as long as the handler
        return *childSignals;
    }

    int readEnd() const { return pipe_[0]; }
    void add(PortableExitWatch* watch) {
        watches_.push_back(watch);
        checkSoon(); // a child that ended before the handler was there sent it nothing
    }
    void remove(PortableExitWatch* watch) { std::erase(watches_, watch); }
    void drain() {
        char bytes[64];
        while (::read(pipe_[0], bytes, sizeof bytes) > 0) {
        }
    }
    /// After a blocking wait has taken the pipe's bytes, the others still need their look.
    void checkSoon() {
        QTimer::singleShot(0, this, [this] { checkAll(); });
    }

private:
    ChildSignals() {
        if (::pipe(pipe_) != 0) {
            pipe_[0] = pipe_[1] = -1;
            return;
        }
        for (int fd : pipe_) {
            setCloseOnExec(fd);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        writeEnd = pipe_[1];
        struct sigaction action {};
        action.sa_sigaction = onChild;
        sigemptyset(&action.sa_mask);
        // A child that stops or goes on is no news here (SA_NOCLDSTOP): only ends are.
        action.sa_flags = SA_RESTART | SA_SIGINFO | SA_NOCLDSTOP;
        ::sigaction(SIGCHLD, &action, &previous);
        notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            drain();
            checkAll();
        });
    }

    void checkAll();

    static void onChild(int sig, siginfo_t* info, void* context) {
        const int savedErrno = errno;
        const char byte = 0;
        [[maybe_unused]] ssize_t written = ::write(writeEnd, &byte, 1);
        // Whoever handled SIGCHLD before us still hears of it.
        if (previous.sa_flags & SA_SIGINFO) {
            if (previous.sa_sigaction)
                previous.sa_sigaction(sig, info, context);
        } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
            previous.sa_handler(sig);
        }
        errno = savedErrno;
    }

    static inline int writeEnd = -1;
    static inline struct sigaction previous {};
    int pipe_[2] = {-1, -1};
    QSocketNotifier* notifier_ = nullptr;
    std::vector<PortableExitWatch*> watches_;
};

class PortableExitWatch final : public ExitWatch {
public:
    explicit PortableExitWatch(pid_t pid) : pid_(pid) { ChildSignals::instance().add(this); }
    ~PortableExitWatch() override { ChildSignals::instance().remove(this); }

    bool hasExited() override { return childHasExited(pid_); }

    bool waitExited(std::optional<Clock::time_point> deadline) override {
        ChildSignals& childSignals = ChildSignals::instance();
        bool drained = false;
        bool done = false;
        for (;;) {
            if (hasExited()) {
                done = true;
                break;
            }
            // A stop waits here, never an idle launcher: a bounded pause also covers a SIGCHLD that
            // someone else's handler took for good.
            int timeout = static_cast<int>(exitCheckInterval.count());
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
                if (left.count() <= 0)
                    break;
                timeout = std::min(timeout, static_cast<int>(left.count()));
            }
            pollfd readable{childSignals.readEnd(), POLLIN, 0};
            if (::poll(&readable, 1, timeout) > 0) {
                childSignals.drain();
                drained = true;
            }
        }
        if (drained)
            childSignals.checkSoon();
        return done;
    }

    void check() {
        if (!told_ && hasExited()) {
            told_ = true;
            Q_EMIT exited();
        }
    }

private:
    const pid_t pid_;
    bool told_ = false;
};

void ChildSignals::checkAll() {
    std::vector<QPointer<PortableExitWatch>> watches(watches_.begin(), watches_.end());
    for (const QPointer<PortableExitWatch>& watch : watches)
        if (watch && std::find(watches_.begin(), watches_.end(), watch.data()) != watches_.end())
            watch->check();
}

class PortableBackend final : public Backend {
public:
    const char* name() const override { return "portable"; }

    bool openPipe(int ends[2]) const override {
        // Another thread may fork between pipe() and fcntl(); only our own forks do, and they close
        // what they inherit.
        if (::pipe(ends) != 0)
            return false;
        if (setCloseOnExec(ends[0]) && setCloseOnExec(ends[1]))
            return true;
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }

    int descriptorBound() const override {
        rlimit limit{};
        int most = descriptorScanLimit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            most = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, descriptorScanLimit));
        // One poll() tells which descriptors are open: the closed ones come back as POLLNVAL.
        std::vector<pollfd> all(static_cast<size_t>(most));
        for (int fd = 0; fd < most; ++fd)
            all[static_cast<size_t>(fd)] = {fd, 0, 0};
        if (::poll(all.data(), all.size(), 0) < 0)
            return most;
        int highest = 2;
        for (int fd = 0; fd < most; ++fd)
            if (!(all[static_cast<size_t>(fd)].revents & POLLNVAL))
                highest = fd;
        return std::min(most, highest + 1 + descriptorMargin);
    }

    void closeDescriptors(int lowest, int keep, int bound) const override {
        for (int fd = lowest; fd < bound; ++fd)
            if (fd != keep)
                ::close(fd);
    }

    bool prepareServiceChild(pid_t) const override { return true; }

    std::unique_ptr<ExitWatch> watchChild(pid_t pid) const override { return std::make_unique<PortableExitWatch>(pid); }

    bool waitGroupEnded(pid_t pgid, std::vector<pid_t>& children,
                        std::optional<Clock::time_point> deadline) const override {
        // kill(-pgid, 0) counts zombies too: our own ended children in the group are reaped first.
        for (;;) {
            std::erase_if(children, [](pid_t child) {
                int status = 0;
                const pid_t got = ::waitpid(child, &status, WNOHANG);
                return got == child || (got < 0 && errno == ECHILD);
            });
            if (children.empty() && ::kill(-pgid, 0) != 0 && errno == ESRCH)
                return true;
            const auto now = Clock::now();
            if (deadline && now >= *deadline)
                return false;
            auto pause = std::chrono::duration_cast<Clock::duration>(groupPollInterval);
            if (deadline)
                pause = std::min(pause, *deadline - now);
            std::this_thread::sleep_for(pause);
        }
    }

    std::optional<bool> groupRuns(pid_t) const override { return std::nullopt; }
};

} // namespace

const Backend& portableBackend() {
    static const PortableBackend backend;
    return backend;
}

bool isEnd(const siginfo_t& info) {
    return info.si_code == CLD_EXITED || info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
}

std::optional<ChildEnd> peekEnd(pid_t pid) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid ||
        !isEnd(info))
        return std::nullopt;
    return ChildEnd{info.si_code != CLD_EXITED, info.si_status};
}

bool reap(pid_t pid) {
    return reapEnd(pid).has_value();
}

std::optional<ChildEnd> reapEnd(pid_t pid) {
    int status = 0;
    pid_t got;
    do
        got = ::waitpid(pid, &status, 0);
    while (got < 0 && errno == EINTR);
    if (got != pid)
        return std::nullopt;
    if (WIFSIGNALED(status))
        return ChildEnd{true, WTERMSIG(status)};
    return ChildEnd{false, WEXITSTATUS(status)};
}

} // namespace tarvolin::procgroup
