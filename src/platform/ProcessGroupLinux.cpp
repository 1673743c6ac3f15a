// The Linux backend: pidfds for exits, /proc for the members of a group, close_range in children.
#include "platform/ProcessGroup.h"

#include <QSocketNotifier>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tarvolin::procgroup {

namespace {

struct StatFields {
    char state = '?';
    pid_t pgrp = -1;
};

// /proc/PID/stat: "pid (comm) state ppid pgrp ..."; comm may itself hold ")" and blanks.
std::optional<StatFields> readStat(const char* pidText) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%s/stat", pidText);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // The fields needed stand near the start of the line, so a line cut off by the buffer does no
    // harm.
    char buffer[512];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return std::nullopt;
    buffer[length] = '\0';
    // Searching for the last ")" skips any inside the name: in "12 (a) b) S 1 12" the scan starts
    // at " S 1 12".
    const char* close = std::strrchr(buffer, ')');
    if (!close)
        return std::nullopt;
    StatFields fields;
    long ppid = 0;
    long pgrp = 0;
    if (std::sscanf(close + 1, " %c %ld %ld", &fields.state, &ppid, &pgrp) != 3)
        return std::nullopt;
    fields.pgrp = static_cast<pid_t>(pgrp);
    return fields;
}

int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

// Waits until every pidfd is readable; false when the deadline passed first.
bool waitAllExited(const std::vector<int>& handles, std::optional<Clock::time_point> deadline) {
    std::vector<pollfd> pending;
    // A process that ended before its pidfd could be opened has the handle -1 and is left out;
    // with no handle left the answer is true at once.
    for (int handle : handles)
        if (handle >= 0)
            pending.push_back({handle, POLLIN, 0});
    while (!pending.empty()) {
        int timeout = -1;
        if (deadline) {
            // Rounded up, so that 0.4 ms left becomes a wait of 1 ms instead of a busy loop of
            // zero waits. A deadline already past gives 0, which still takes one look.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            timeout = left.count() <= 0 ? 0 : static_cast<int>(left.count());
        }
        const int ready = ::poll(pending.data(), pending.size(), timeout);
        // After a signal the time left is worked out anew from the fixed deadline, so
        // interruptions do not lengthen the wait.
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        // Ended processes must leave the list: their pidfds stay readable, and poll would return
        // at once for them every time.
        std::erase_if(pending, [](const pollfd& p) { return p.revents != 0; });
        for (pollfd& p : pending)
            p.revents = 0;
    }
    return true;
}

class PidfdExitWatch final : public ExitWatch {
public:
    // Takes over the pidfd, which the destructor closes.
    explicit PidfdExitWatch(int pidfd) : pidfd_(pidfd), notifier_(pidfd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            // The pidfd stays readable after the exit, so an enabled notifier would emit exited()
            // again on each pass of the event loop.
            notifier_.setEnabled(false);
            Q_EMIT exited();
        });
    }
    ~PidfdExitWatch() override {
        // The notifier must stop before the close, or the event loop would go on watching a number
        // that may soon belong to another file.
        notifier_.setEnabled(false);
        ::close(pidfd_);
    }
    bool hasExited() override {
        pollfd exitPoll{pidfd_, POLLIN, 0};
        return ::poll(&exitPoll, 1, 0) != 0;
    }
    bool waitExited(std::optional<Clock::time_point> deadline) override { return waitAllExited({pidfd_}, deadline); }

private:
    const int pidfd_;
    QSocketNotifier notifier_;
};

class LinuxBackend final : public Backend {
public:
    const char* name() const override { return "linux"; }
    // The flag is set as the pipe is made, so a fork and exec on another thread cannot inherit the
    // ends in between.
    bool openPipe(int ends[2]) const override { return ::pipe2(ends, O_CLOEXEC) == 0; }
    // close_range needs no bound; the loop for kernels before 5.9 closes up to the limit.
    int descriptorBound() const override {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return 1 << 16;
        // Capped at 1048576, so that a huge limit does not make the fallback loop endless in
        // practice; an unlimited or unreadable one counts as 65536.
        return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
    }
    void closeDescriptors(int lowest, int keep, int bound) const override {
        const auto closeRange = [](int first, unsigned last) {
            return ::syscall(SYS_close_range, static_cast<unsigned>(first), last, 0U) == 0;
        };
        // With lowest 3 and keep 5 this closes 3 to 4, then 6 and up. When keep equals lowest the
        // first range would be empty, its end before its start, which the kernel refuses, so it is
        // skipped. A keep below lowest needs no gap.
        const bool closed = keep >= lowest ? (keep == lowest || closeRange(lowest, static_cast<unsigned>(keep - 1))) &&
                                                 closeRange(keep + 1, ~0U)
                                           : closeRange(lowest, ~0U);
        if (!closed)
            portableBackend().closeDescriptors(lowest, keep, bound);
    }
    bool prepareServiceChild(pid_t parent) const override {
        // Besides the watchdog: the shell hears at once of a launcher that dies.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The check must follow the prctl: done before it, a launcher dying between the two would
        // go unnoticed. An orphan has a new parent, so the pids differ.
        return ::getppid() == parent; // the launcher died between fork and prctl
    }
    std::unique_ptr<ExitWatch> watchChild(pid_t pid) const override {
        const int pidfd = openPidfd(pid);
        if (pidfd < 0) // a kernel before 5.3
            return portableBackend().watchChild(pid);
        return std::make_unique<PidfdExitWatch>(pidfd);
    }
    // A member may fork while it is being waited for, so each round lists the group again and only
    // an empty list ends the wait. The deadline is a fixed point in time and covers all rounds
    // together. The children are left untouched.
    bool waitGroupEnded(pid_t pgid, std::vector<pid_t>&, std::optional<Clock::time_point> deadline) const override {
        // Our own ended children stay unreaped and keep the group's id taken; /proc leaves zombies out.
        for (;;) {
            std::vector<int> handles;
            for (pid_t member : liveMembers(pgid))
                handles.push_back(openPidfd(member));
            if (handles.empty())
                return true;
            const bool ended = waitAllExited(handles, deadline);
            for (int handle : handles)
                if (handle >= 0)
                    ::close(handle);
            if (!ended)
                return false;
        }
    }
    std::optional<bool> groupRuns(pid_t pgid) const override { return !liveMembers(pgid).empty(); }
};

} // namespace

const Backend& linuxBackend() {
    static const LinuxBackend backend;
    return backend;
}

const Backend& defaultBackend() {
    if (qgetenv("TARVOLIN_PROCESS_BACKEND") == "portable")
        return portableBackend();
    return linuxBackend();
}

std::vector<pid_t> liveMembers(pid_t pgid) {
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const auto fields = readStat(entry->d_name);
        // A process that vanishes between the listing and the read has no fields and is passed
        // over.
        if (fields && fields->pgrp == pgid && fields->state != 'Z' && fields->state != 'X')
            found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
    ::closedir(proc);
    return found;
}

} // namespace tarvolin::procgroup
