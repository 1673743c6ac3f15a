/*
 * Runs a dbus-daemon as a child of the test process and makes it the session bus for whatever
 * starts afterwards. The constructor writes a configuration under TARVOLIN_TEST_ROOT, starts the
 * daemon through startTiedToThisProcess, reads the address it prints and exports that in
 * DBUS_SESSION_BUS_ADDRESS. An empty address_ means that no address was obtained.
 * TARVOLIN_TEST_ROOT therefore has to be set before a PrivateBus is made.
 */
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <signal.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace tarvolin::test {

void startTiedToThisProcess(QProcess& process, const QString& program, const QStringList& arguments) {
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        // The parent can die between the fork and prctl, and then no death signal would come; a
        // changed parent pid reveals this, and the child leaves before it runs the program.
        if (::getppid() != parent)
            ::_exit(1);
    });
    process.start(program, arguments);
}

namespace {

// A session bus that starts no service of the machine's on request (a notification server, a
// desktop's portal): only the accessibility bus, which the test desktop itself relies on.
QString writeBusConfiguration() {
    const QString folder = qEnvironmentVariable("TARVOLIN_TEST_ROOT") + QStringLiteral("/bus");
    QDir().mkpath(folder + QStringLiteral("/services"));
    const QString accessibility = QStringLiteral("/org.a11y.Bus.service");
    QFile::copy(QStringLiteral("/usr/share/dbus-1/services") + accessibility,
                folder + QStringLiteral("/services") + accessibility);
    QFile configuration(folder + QStringLiteral("/session.conf"));
    if (!configuration.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    configuration.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
                       "<servicedir>%1/services</servicedir><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy>"
                       // A desktop's session bus lets a client wait for many replies at once; the
                       // daemon's own default, 128, would refuse a burst of calls.
                       "<limit name=\"max_replies_per_connection\">50000</limit></busconfig>\n")
            .arg(folder)
            .toUtf8());
    // The file is flushed and closed as configuration goes out of scope, so the daemon started
    // next reads it whole.
    return configuration.fileName();
}

} // namespace

PrivateBus::PrivateBus() {
    const QString configuration = writeBusConfiguration();
    // --nofork keeps the daemon as daemon_'s own process, so that the destructor's signals reach
    // it.
    startTiedToThisProcess(
        daemon_, QStringLiteral("dbus-daemon"),
        {configuration.isEmpty() ? QStringLiteral("--session") : QStringLiteral("--config-file=") + configuration,
         QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    // Waits for a whole line; a wait that fails, through ten seconds of silence or the daemon's
    // end, leaves the loop with whatever has come.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(10000)) {
    }
    address_ = QString::fromUtf8(daemon_.readLine().trimmed());
    if (!address_.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
}

PrivateBus::~PrivateBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000))
        daemon_.kill();
    daemon_.waitForFinished(2000);
}

int killProcessesWithEnvironment(const QByteArray& name, const QByteArray& value) {
    // Whole entries are compared, so a value ending in "-ab" does not match a process whose value
    // ends in "-abc".
    const QByteArray wanted = name + '=' + value;
    int killed = 0;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // /proc also holds folders such as "sys", which toInt refuses.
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
