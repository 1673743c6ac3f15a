#pragma once

#include <QString>

#include <sys/types.h>

namespace tarvolin::test {

/// A D-Bus session bus of the test's own, so that nothing reaches (or autolaunches) another bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return pid_ > 0; }
    QString address() const { return address_; }

private:
    pid_t pid_ = -1;
    QString address_;
};

/// Ends every process, but this one, whose environment holds NAME=VALUE; returns how many.
int killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value);

} // namespace tarvolin::test
