#include "platform/ProcessGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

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
    char buffer[512];
    const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (length <= 0)
        return std::nullopt;
    buffer[length] = '\0';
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

} // namespace

int openExitHandle(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool waitAllExited(const std::vector<int>& handles, std::optional<Clock::time_point> deadline) {
    std::vector<pollfd> pending;
    for (int handle : handles)
        if (handle >= 0)
            pending.push_back({handle, POLLIN, 0});
    while (!pending.empty()) {
        int timeout = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0)
                timeout = 0;
            else
                timeout = static_cast<int>(left.count());
        }
        const int ready = ::poll(pending.data(), pending.size(), timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return false;
        if (ready == 0)
            return false;
        std::erase_if(pending, [](const pollfd& p) { return p.revents != 0; });
        for (pollfd& p : pending)
            p.revents = 0;
    }
    return true;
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
        if (fields && fields->pgrp == pgid && fields->state != 'Z' && fields->state != 'X')
            found.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
    }
    ::closedir(proc);
    return found;
}

} // namespace tarvolin::procgroup
