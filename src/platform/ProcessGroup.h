#pragma once

#include <QObject>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// What process control needs from the system beyond plain POSIX: close-on-exec pipes, closing
// inherited descriptors in a forked child, noticing a child's exit without reaping it, and waiting for
// the members of a process group that are not our children. Two backends: the portable one uses only
// calls that Linux and macOS both have; the Linux one uses pidfds, /proc and close_range. On Linux the
// environment variable TARVOLIN_PROCESS_BACKEND=portable picks the portable one, so that the same
// tests cover both.
namespace tarvolin::procgroup {

using Clock = std::chrono::steady_clock;

/// Watches one child of ours for its exit. The child is never reaped here: until its owner reaps it,
/// its pid, and so its process group's id, cannot be given to another process.
class ExitWatch : public QObject {
    Q_OBJECT
public:
    /// Whether the child has exited.
    virtual bool hasExited() = 0;
    /// Blocks until the child has exited; false when the deadline passed first. No deadline: no limit.
    virtual bool waitExited(std::optional<Clock::time_point> deadline) = 0;

Q_SIGNALS:
    /// Emitted from the event loop, once, after the child has exited.
    void exited();
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;

    /// A pipe whose two ends both close on exec.
    virtual bool openPipe(int ends[2]) const = 0;
    /// Run in the parent just before a fork: what closeDescriptors in the child needs to know.
    virtual int descriptorBound() const = 0;
    /// Run in a forked child, async-signal-safe: closes every descriptor from `lowest` up but `keep`.
    virtual void closeDescriptors(int lowest, int keep, int bound) const = 0;
    /// Run in the forked service child before exec, async-signal-safe; false: give up the start.
    virtual bool prepareServiceChild(pid_t parent) const = 0;

    /// Starts watching our child `pid` for its exit.
    virtual std::unique_ptr<ExitWatch> watchChild(pid_t pid) const = 0;
    /// During a stop: waits until no process of the group `pgid` runs any more. `children` are our own
    /// children in that group that have ended or been told to end; the backend may reap them (and then
    /// takes them out of the list) when it needs to in order to see the rest. False: the deadline came
    /// first. No deadline: no limit.
    virtual bool waitGroupEnded(pid_t pgid, std::vector<pid_t>& children,
                                std::optional<Clock::time_point> deadline) const = 0;
    /// Whether some process of the group still runs (ended but unreaped ones do not count); nothing when
    /// this backend cannot tell without reaping.
    virtual std::optional<bool> groupRuns(pid_t pgid) const = 0;
};

/// Only calls that both Linux and macOS have.
const Backend& portableBackend();
/// The backend for this system (on Linux, the one TARVOLIN_PROCESS_BACKEND names, else the Linux one).
const Backend& defaultBackend();

/// How a child ended: its exit code, or the signal that ended it.
struct ChildEnd {
    bool bySignal = false;
    int value = 0;
};

/// Whether a state change that waitid() reports is the child's end: an exit, a kill or a core dump.
/// XNU also reports a stop (and a continue) to a wait for ends only.
bool isEnd(const siginfo_t& info);
/// The end of our child `pid` as a look without reaping it sees it; nothing while it has not ended.
/// XNU's look can lose the signal of a killed child: the status to trust is the one reapEnd gives.
std::optional<ChildEnd> peekEnd(pid_t pid);
/// Reaps our child `pid`, waiting for it; false when it was not ours to reap (any more).
bool reap(pid_t pid);
/// Reaps our child `pid`, waiting for it: how it ended, or nothing when it was not ours to reap.
std::optional<ChildEnd> reapEnd(pid_t pid);

#ifdef __linux__
const Backend& linuxBackend();
/// The processes of the group `pgid` that have not exited yet (zombies left out). Linux only.
std::vector<pid_t> liveMembers(pid_t pgid);
#endif

} // namespace tarvolin::procgroup
