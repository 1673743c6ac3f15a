#pragma once

#include <QProcess>
#include <QString>

namespace tarvolin::test {

/// A D-Bus session bus of the test's own, so that nothing reaches (or autolaunches) another bus.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    QString address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

/// Starts a helper that ends when this process does, however this process ends.
void startTiedToThisProcess(QProcess& process, const QString& program, const QStringList& arguments);

/// Ends every process, but this one, whose environment holds NAME=VALUE; returns how many.
int killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value);

} // namespace tarvolin::test
