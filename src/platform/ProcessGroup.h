#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

// Waiting on processes that are not our children, and finding the members of a process group.
namespace tarvolin::procgroup {

using Clock = std::chrono::steady_clock;

/// A descriptor that becomes readable when the process exits (it need not be our child); -1 when
/// the process is gone or the kernel cannot give one.
int openExitHandle(pid_t pid);
/// Waits until every handle is readable; false when the deadline passed first. No deadline: no limit.
bool waitAllExited(const std::vector<int>& handles, std::optional<Clock::time_point> deadline);
/// The processes of the group `pgid` that have not exited yet (zombies left out).
std::vector<pid_t> liveMembers(pid_t pgid);

} // namespace tarvolin::procgroup
