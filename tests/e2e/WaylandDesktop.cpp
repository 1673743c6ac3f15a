/*
 * Builds a private Wayland desktop for end-to-end tests: its own D-Bus daemon, a headless sway,
 * and on request a waybar panel and the launcher, all kept below one temporary folder. The
 * constructor lays out that folder, then brings up the bus and the compositor in that order, and
 * leaves a message in problem_ when a checked step fails. Everything but the bus daemon goes
 * through start(), which gives it the desktop's environment and user. Tests then look at windows
 * through swaymsg and send keys through wtype.
 */
#include "e2e/WaylandDesktop.h"

#include "support/Wait.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin::e2e {

namespace {

using namespace std::chrono_literals;

// Serves both as the bus name that is called and as the interface whose property is read.
const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");

// Makes the parent folders first: for "/r/config/sway/config", section() drops the last part and
// leaves "/r/config/sway". A short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// getpwuid() returns storage that the next call may overwrite, so the name is copied out at once.
// A uid with no passwd entry gives its decimal number.
QString userNameOf(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

// An error reply, such as when no watcher is on the bus yet, counts as false, so this can be
// polled while the panel starts.
bool hostRegistered(const QDBusConnection& bus) {
    QDBusMessage get =
        QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

// The first folder on the way to the path that the user may not pass through, if any.
QString firstBarrier(const QString& path, uid_t uid, gid_t gid) {
    // Each folder is checked before the next part is added, so the last part is never checked. For
    // "/tmp/x" the loop tests "/" and then "/tmp". The constructor relies on this: it opens up its
    // own root only after this check.
    QString folder;
    for (const QString& part : path.split(u'/', Qt::SkipEmptyParts)) {
        const QString through = folder.isEmpty() ? QStringLiteral("/") : folder;
        struct stat status {};
        if (::stat(QFile::encodeName(through).constData(), &status) != 0)
            return through;
        // Exactly one set of bits applies, as in the kernel: an owner without the owner bit is
        // refused even if others may pass. Only the primary group is compared, since start() drops
        // the supplementary groups when it changes user.
        const mode_t pass = status.st_uid == uid ? S_IXUSR : status.st_gid == gid ? S_IXGRP : S_IXOTH;
        // The mask removes the file type and keeps the special bits, so a folder's 040700 is shown
        // as 0700.
        if (!(status.st_mode & pass))
            return through + QStringLiteral(" (mode %1)").arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
        folder += u'/' + part;
    }
    return {};
}

} // namespace

WaylandDesktop::WaylandDesktop() : root_(QDir::tempPath() + QStringLiteral("/tarvolin-wayland-XXXXXX")) {
    // Unless the test runs as root, the desktop shares the test's own user and no ownership has to
    // change.
    uid_ = ::getuid();
    gid_ = ::getgid();
    if (uid_ == 0) {
        // Found, or made once for all later runs: a system user with no home and no login.
        if (!::getpwnam(userName))
            QProcess::execute(QStringLiteral("useradd"),
                              {QStringLiteral("--system"), QStringLiteral("--no-create-home"),
                               QStringLiteral("--home-dir"), QStringLiteral("/nonexistent"), QStringLiteral("--shell"),
                               QStringLiteral("/usr/sbin/nologin"), QString::fromLatin1(userName)});
        // The outcome of useradd is not looked at; this second lookup decides whether there is a
        // user to run as.
        const passwd* user = ::getpwnam(userName);
        if (!user) {
            problem_ = QStringLiteral("no user %1 to run the desktop as, and useradd could not make one")
                           .arg(QString::fromLatin1(userName));
            return;
        }
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
    }
    if (const QString barrier = firstBarrier(root_.path(), uid_, gid_); !barrier.isEmpty()) {
        problem_ =
            QStringLiteral("the desktop's user cannot pass through %1 on the way to %2").arg(barrier, root_.path());
        return;
    }
    // The desktop's user reaches everything it needs below this folder, and nothing of the test's.
    QFile::setPermissions(root_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // "bin" and "bus" stay with the test's user, which copies the launcher into the one and runs
    // the daemon that makes its socket in the other.
    for (const char* name : {"home", "runtime", "config", "bin", "bus"})
        QDir(root_.path()).mkpath(QString::fromLatin1(name));
    // XDG_RUNTIME_DIR is required to be accessible to its owner alone.
    QFile::setPermissions(root_.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeFile(root_.filePath(QStringLiteral("config/sway/config")),
              "output HEADLESS-1 resolution 1280x800\nxwayland disable\n");
    writeFile(root_.filePath(QStringLiteral("config/waybar/config")),
              R"({"layer": "top", "position": "top", "height": 30, "modules-right": ["tray"],)"
              R"( "tray": {"icon-size": 22, "spacing": 4}})"
              "\n");
    // Comes after the configuration files are written, because handOver() changes only what exists
    // when it runs.
    for (const char* name : {"home", "runtime", "config"})
        handOver(root_.filePath(QString::fromLatin1(name)));

    // The bus lets in the test's user and the desktop's, no one else.
    const QString users =
        QStringLiteral("<allow user=\"%1\"/><allow user=\"%2\"/>").arg(userNameOf(::getuid()), userNameOf(uid_));
    // unix:dir lets the daemon choose the socket's name, which is why its address is read back
    // below. The two-argument arg() fills both places in one pass, so a "%2" within the path would
    // not be taken for a placeholder.
    writeFile(root_.filePath(QStringLiteral("bus.conf")),
              QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                             "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\">%2<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                             "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                  .arg(root_.filePath(QStringLiteral("bus")), users)
                  .toUtf8());
    const pid_t parent = ::getpid();
    bus_.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the test died between the fork and prctl(), the death signal would never arrive; a
        // changed parent reveals that case.
        if (::getppid() != parent)
            ::_exit(1);
    });
    // With --nofork the daemon remains the direct child of bus_, so its state can be watched and
    // the destructor can end it.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--config-file=") + root_.filePath(QStringLiteral("bus.conf")),
                QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Waits for a whole line, as the address may arrive in pieces. It also ends when the daemon
    // fails to start, exits or stays silent for 10 seconds, and the address is then usually empty.
    while (bus_.waitForStarted(10000) && !bus_.canReadLine() && bus_.waitForReadyRead(10000)) {
    }
    const QString address = QString::fromUtf8(bus_.readLine().trimmed());
    connectionName_ = QStringLiteral("wayland-desktop");
    // connectToBus() hands back the existing connection if the name is already taken, so two of
    // these desktops must not live in one process at once.
    if (address.isEmpty() || !QDBusConnection::connectToBus(address, connectionName_).isConnected()) {
        problem_ = QStringLiteral("the desktop's bus did not start");
        return;
    }
    // Must be set before the first start(), which passes it on through desktopEnvironment().
    busAddress_ = address;

    start(compositor_, QStringLiteral("sway"), {}, {});
    const QDir runtime(root_.filePath(QStringLiteral("runtime")));
    // Sway picks its own socket name, so it is found by looking in the runtime folder. The wait
    // also ends when sway exits, rather than using up the full time.
    test::waitFor(
        [&] {
            const QStringList sockets = runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
            // "wayland-1" is taken, its companion "wayland-1.lock" is not.
            for (const QString& socket : sockets)
                if (!socket.endsWith(QLatin1String(".lock")))
                    waylandDisplay_ = socket;
            return !waylandDisplay_.isEmpty() || compositor_.state() == QProcess::NotRunning;
        },
        20s);
    if (waylandDisplay_.isEmpty())
        problem_ = QStringLiteral("sway did not start (%1, exit status %2): %3")
                       .arg(compositor_.errorString())
                       .arg(compositor_.exitCode())
                       .arg(QString::fromLocal8Bit(compositor_.readAll()));
}

WaylandDesktop::~WaylandDesktop() {
    // Clients go before the compositor and the bus goes last, so each process can shut down while
    // what it depends on still runs.
    for (QProcess* process : {&launcher_, &panel_, &compositor_, &bus_}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000))
            process->kill();
        // Collects a process that had to be killed; for one that has already finished it returns
        // at once.
        process->waitForFinished(2000);
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

// Starts from an empty environment, not the test's, so a DISPLAY or WAYLAND_DISPLAY of the
// surrounding session cannot leak in.
QProcessEnvironment WaylandDesktop::desktopEnvironment() const {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), root_.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root_.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/local/bin:/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    // Whatever outlives the test is found by this and ended with it.
    environment.insert(QStringLiteral("TARVOLIN_TEST_ROOT"), qEnvironmentVariable("TARVOLIN_TEST_ROOT"));
    // Still empty while sway itself is being started; later clients get the socket found by the
    // constructor.
    if (!waylandDisplay_.isEmpty())
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay_);
    return environment;
}

// Does not report failure: callers look at the process's state, exit code or output. Output and
// errors are merged, so readAll() returns both.
void WaylandDesktop::start(QProcess& process, const QString& program, const QStringList& arguments,
                           const QProcessEnvironment& extra) {
    QProcessEnvironment environment = desktopEnvironment();
    // Entries in extra replace those of the same name, while the sway settings below replace both.
    environment.insert(extra);
    if (program == QLatin1String("sway")) {
        environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(root_.filePath(QStringLiteral("home")));
    process.setProcessChannelMode(QProcess::MergedChannels);
    const pid_t parent = ::getpid();
    const uid_t uid = uid_;
    const gid_t gid = gid_;
    process.setChildProcessModifier([parent, uid, gid] {
        // The order matters: after setuid() the process no longer has the right to change its
        // groups. If any step fails the child exits, so the program never runs with the test's
        // root rights.
        if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(126);
        // After the change of user, which clears it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
    });
    process.start(program, arguments);
    process.waitForStarted(10000);
}

bool WaylandDesktop::startPanel() {
    start(panel_, QStringLiteral("waybar"), {}, {});
    // The wait succeeds on a registered tray host or on waybar's exit, so the second test is
    // needed to tell them apart: if waybar crashes, the wait returns true but the result is false.
    return test::waitFor([&] { return hostRegistered(bus()) || panel_.state() == QProcess::NotRunning; }, 20s) &&
           panel_.state() == QProcess::Running;
}

void WaylandDesktop::stopPanel() {
    panel_.kill();
    panel_.waitForFinished(5000);
    const QDBusConnection connection = bus();
    // The process may be gone before the bus has dropped its name, so callers would otherwise
    // still find a watcher there.
    test::waitFor([&] { return !connection.interface()->isServiceRegistered(watcherService); });
}

bool WaylandDesktop::startLauncher() {
    // A copy in a folder the desktop's user can reach, whatever the build folder's permissions.
    const QString copy = root_.filePath(QStringLiteral("bin/tarvolin-launcher"));
    // QFile::copy() refuses to overwrite, so a copy from an earlier start has to go first.
    QFile::remove(copy);
    if (!QFile::copy(QStringLiteral(LAUNCHER_BINARY), copy))
        return false;
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    // These variables are set, not left out, because unset ones fall back to system folders such
    // as /usr/share. XDG_DATA_DIRS becomes "xdg_data_dirs" below the root, which the constructor
    // does not create.
    QProcessEnvironment platform;
    platform.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // The launcher sees none of the machine's desktop entries, associations or defaults.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
        platform.insert(QLatin1String(name), root_.filePath(QLatin1String(name).toString().toLower()));
    start(launcher_, copy, {}, platform);
    // True means the process is running, not that its window is already shown.
    return launcher_.state() == QProcess::Running;
}

// Does nothing when the desktop runs as the test's user. Otherwise it stops quietly at the first
// failure, leaving the rest as it was. Below the top, lchown() changes a symbolic link itself and
// not its target.
void WaylandDesktop::handOver(const QString& path) const {
    if (uid_ == ::getuid())
        return;
    const QByteArray top = QFile::encodeName(path);
    if (::chown(top.constData(), uid_, gid_) != 0)
        return;
    QDirIterator below(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        if (::lchown(QFile::encodeName(below.next()).constData(), uid_, gid_) != 0)
            return;
}

QByteArray WaylandDesktop::run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment extra;
    const QDir runtime(root_.filePath(QStringLiteral("runtime")));
    // swaymsg finds the compositor through SWAYSOCK, which the desktop's environment does not
    // carry, so the socket is looked up for each run.
    const QStringList sockets = runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
    if (!sockets.isEmpty())
        extra.insert(QStringLiteral("SWAYSOCK"), runtime.filePath(sockets.constFirst()));
    start(process, program, arguments, extra);
    // A program that overruns is killed and whatever it had printed is returned, so callers must
    // cope with empty or partial output.
    if (!process.waitForFinished(10000))
        process.kill();
    return process.readAll();
}

namespace {

// Walks sway's tree depth first. Once a branch is entered through floating_nodes, everything
// beneath it counts as floating, including ordinary nodes nested there. A node without a pid reads
// as 0, so pid must be that of a real process.
void collectWindows(const QJsonObject& node, bool floating, qint64 pid, std::vector<WaylandDesktop::Window>& found) {
    if (node.value(QStringLiteral("pid")).toInteger() == pid) {
        const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
        found.push_back(
            {node.value(QStringLiteral("name")).toString(), floating,
             QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
                   rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt())});
    }
    for (const QJsonValue child : node.value(QStringLiteral("nodes")).toArray())
        collectWindows(child.toObject(), floating, pid, found);
    for (const QJsonValue child : node.value(QStringLiteral("floating_nodes")).toArray())
        collectWindows(child.toObject(), true, pid, found);
}

} // namespace

// Output that is not valid JSON yields an empty object, so an empty result can mean a failed
// swaymsg as well as no window.
std::vector<WaylandDesktop::Window> WaylandDesktop::launcherWindows() {
    std::vector<Window> found;
    const QJsonObject tree =
        QJsonDocument::fromJson(
            run(QStringLiteral("swaymsg"), {QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree")}))
            .object();
    collectWindows(tree, false, launcherPid(), found);
    return found;
}

// The arguments are wtype's own: {"abc"} runs as "-s 1000 abc -s 500", with pauses in
// milliseconds. Those 1.5 seconds count towards the 20-second limit.
bool WaylandDesktop::type(const QStringList& arguments) {
    QProcess process;
    // The desktop has no keyboard until wtype brings one: give the window a moment to take it up
    // before the first key, and the last key a moment to be read before it goes again.
    start(process, QStringLiteral("wtype"),
          QStringList{QStringLiteral("-s"), QStringLiteral("1000")} + arguments +
              QStringList{QStringLiteral("-s"), QStringLiteral("500")},
          {});
    return process.waitForFinished(20000) && process.exitCode() == 0;
}

} // namespace tarvolin::e2e
