#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tarvolin::test {

PrivateBus::PrivateBus() {
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--fork"),
                                                 QStringLiteral("--print-address=1"), QStringLiteral("--print-pid=1")});
    if (!daemon.waitForFinished(10000) || daemon.exitCode() != 0)
        return;
    const QList<QByteArray> lines = daemon.readAllStandardOutput().split('\n');
    if (lines.size() < 2)
        return;
    address_ = QString::fromUtf8(lines[0].trimmed());
    pid_ = lines[1].trimmed().toInt();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0)
        ::kill(pid_, SIGTERM);
}

int killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value) {
    const QByteArray wanted = name + '=' + value;
    int killed = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool isPid = false;
        const pid_t pid = entry.toInt(&isPid);
        if (!isPid || pid == ::getpid())
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if (variables.contains(wanted) && ::kill(pid, SIGKILL) == 0)
            ++killed;
    }
    return killed;
}

} // namespace tarvolin::test
