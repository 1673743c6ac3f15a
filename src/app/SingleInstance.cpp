#include "app/SingleInstance.h"

#include "app/ControlInterface.h"
#include "core/AppDelegate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tarvolin {

namespace {

const QByteArray showPreferencesRequest = "ShowPreferences\n";
const QByteArray acknowledgement = "OK\n";

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// What an object at a path is, for a sentence that says why it cannot serve ("%1 is %2").
QString kindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return SingleInstance::tr("a folder");
    if (S_ISLNK(mode))
        return SingleInstance::tr("a symbolic link");
    if (S_ISFIFO(mode))
        return SingleInstance::tr("a named pipe");
    if (S_ISSOCK(mode))
        return SingleInstance::tr("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return SingleInstance::tr("a device");
    return SingleInstance::tr("a file");
}

#if defined(Q_OS_MACOS)
// Not ~/Library/Application Support, where Qt's runtime location points on macOS: a folder of this
// user's alone inside the per-user temporary folder, made 0700 and checked to be ours.
QString privateRuntimeFolder() {
    const QString folder = QDir::tempPath() + QStringLiteral("/tarvolin-launcher-") + QString::number(::geteuid());
    const QByteArray local = QFile::encodeName(folder);
    ::mkdir(local.constData(), S_IRWXU);
    struct stat status {};
    if (::lstat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return folder;
}
#else
// A folder of this user's alone. Qt checks XDG_RUNTIME_DIR to be ours and 0700, and without a usable
// one makes (and checks the same way) a folder of the user's own in the temporary folder.
QString privateRuntimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}
#endif

QStringList inPrivateFolder(std::initializer_list<const char*> names) {
    const QString folder = privateRuntimeFolder();
    QStringList paths;
    if (!folder.isEmpty())
        for (const char* name : names)
            paths << folder + u'/' + QLatin1String(name);
    return paths;
}

// A socket never raises SIGPIPE in the launcher when its peer has gone: macOS has the socket option
// for it, Linux the flag on each send.
#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

void withoutSigpipe([[maybe_unused]] int descriptor) {
#if defined(SO_NOSIGPIPE)
    const int on = 1;
    ::setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
}

bool sendAll(int descriptor, const QByteArray& bytes) {
    return ::send(descriptor, bytes.constData(), size_t(bytes.size()), sendFlags) == bytes.size();
}

// The socket is plain POSIX rather than Qt's local sockets: those live in a library that would be
// loaded, with everything it needs, at every start, only for a launcher without a session bus.
// Descriptors close on exec and never block the event loop (flags set with fcntl, which macOS has too).
int openLocalSocket(const QString& path, sockaddr_un& address) {
    const QByteArray encoded = QFile::encodeName(path);
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (encoded.isEmpty() || size_t(encoded.size()) >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (descriptor >= 0) {
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        withoutSigpipe(descriptor);
    }
    return descriptor;
}

void setNonBlocking(int descriptor) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

// Waits until the descriptor is ready for `events`, or the deadline has passed.
bool waitReady(int descriptor, short events, const QDeadlineTimer& deadline) {
    pollfd entry{descriptor, events, 0};
    int ready = 0;
    do
        ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool peerIsThisUser(int descriptor) {
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(descriptor, &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

/// A lock file opened for flock, or why it cannot be: only a file or a folder is opened (never a
/// link, a device or a pipe), a missing file is made, and one that cannot be written (unchangeable,
/// or a folder) is opened for reading, which flock needs no more than.
struct LockOpening {
    int descriptor = -1;
    bool writable = false;
    QString problem;
};

LockOpening openLock(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    if (::lstat(local.constData(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return {-1, false, SingleInstance::tr("%1 is %2").arg(path, kindOf(status.st_mode))};
    int descriptor =
        ::open(local.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
    bool writable = descriptor >= 0;
    if (descriptor < 0 && errno != ELOOP)
        descriptor = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return {-1, false, SingleInstance::tr("%1 cannot be opened (%2)").arg(path, systemError(errno))};
    // Looked at again through what was opened: something else may have taken the path meanwhile.
    if (::fstat(descriptor, &status) != 0 || (!S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))) {
        ::close(descriptor);
        return {-1, false, SingleInstance::tr("%1 is %2").arg(path, kindOf(status.st_mode))};
    }
    return {descriptor, writable, {}};
}

// Whether a launcher listens at one of the socket paths (one left by a launcher that died refuses).
bool anotherListens(const QStringList& paths) {
    for (const QString& path : paths) {
        sockaddr_un address{};
        const int descriptor = openLocalSocket(path, address);
        if (descriptor < 0)
            continue;
        const bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(descriptor);
        if (connected)
            return true;
    }
    return false;
}

void report(const QString& sentence) {
    std::fprintf(stderr, "%s\n", qPrintable(sentence));
}

} // namespace

/// One request of a second launcher, read as it arrives.
struct SingleInstance::Connection {
    int descriptor = -1;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
};

SingleInstance::SingleInstance(Means means)
    : means_(means), exported_(std::make_unique<ControlObject>()), control_(new ControlInterface(exported_.get())) {}

SingleInstance::~SingleInstance() {
    for (const auto& connection : connections_)
        ::close(connection->descriptor);
    if (listening_ >= 0) {
        ::close(listening_);
        ::unlink(QFile::encodeName(listeningPath_).constData()); // before the lock goes
    }
    for (const int lock : locks_)
        ::close(lock); // the lock files stay: one removed while another launcher opens it would split the lock
}

QStringList SingleInstance::lockFilePaths() {
    return inPrivateFolder({"tarvolin-launcher.lock", "tarvolin-launcher.2.lock"});
}

QStringList SingleInstance::socketPaths() {
    return inPrivateFolder({"tarvolin-launcher.socket", "tarvolin-launcher.2.socket"});
}

QString SingleInstance::lockFilePath() {
    const QStringList paths = lockFilePaths();
    return paths.isEmpty() ? QString() : paths.constFirst();
}

QString SingleInstance::socketPath() {
    const QStringList paths = socketPaths();
    return paths.isEmpty() ? QString() : paths.constFirst();
}

SingleInstance::Role SingleInstance::claim() {
#if !defined(Q_OS_MACOS)
    if (means_ == Means::BusWhereThere && QDBusConnection::sessionBus().isConnected()) {
        onBus_ = true;
        return claimBusName();
    }
#endif
    return claimLock();
}

SingleInstance::Role SingleInstance::claimBusName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is there before the name, so a second launcher never calls into nothing; its calls
    // wait in the event loop until the launcher is attached.
    bus.registerObject(QLatin1String(ControlInterface::objectPath), exported_.get(), QDBusConnection::ExportAdaptors);
    const auto reply = bus.interface()->registerService(QLatin1String(ControlInterface::serviceName),
                                                        QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Role::First;
    bus.unregisterObject(QLatin1String(ControlInterface::objectPath));
    return reply.isValid() ? Role::Second : Role::Alone;
}

// Every lock path that can be opened is taken, not just the first: a launcher that had to do without
// the first (something else sat there) and one that came after it was cleared both hold the second,
// so they still meet.
SingleInstance::Role SingleInstance::claimLock() {
    const QStringList paths = lockFilePaths();
    if (paths.isEmpty()) {
        report(tr("Tarvolin Launcher has no private folder for its lock, so it does not look for another "
                  "launcher of yours."));
        return Role::Alone;
    }
    QStringList problems;
    bool pidWritten = false;
    for (const QString& path : paths) {
        const LockOpening lock = openLock(path);
        if (lock.descriptor < 0) {
            problems << lock.problem;
            continue;
        }
        if (::flock(lock.descriptor, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(lock.descriptor);
            if (error == EWOULDBLOCK) {
                for (const int held : locks_)
                    ::close(held);
                locks_.clear();
                return Role::Second;
            }
            problems << tr("%1 cannot be locked (%2)").arg(path, systemError(error));
            continue;
        }
        locks_.push_back(lock.descriptor);
        if (lock.writable && !pidWritten) { // for a person who looks: which process holds it
            const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
            pidWritten = ::ftruncate(lock.descriptor, 0) == 0 &&
                         ::pwrite(lock.descriptor, pid.constData(), size_t(pid.size()), 0) == pid.size();
        }
    }
    if (locks_.empty()) {
        report(tr("Tarvolin Launcher cannot lock out a second launcher: %1.").arg(problems.join(QStringLiteral("; "))));
        // Still, a launcher that runs and listens is asked rather than joined by a second one.
        if (anotherListens(socketPaths()))
            return Role::Second;
        listen();
        return Role::Alone;
    }
    if (!problems.isEmpty())
        report(tr("Tarvolin Launcher locks only its other lock file, as %1.").arg(problems.join(QStringLiteral("; "))));
    listen();
    return Role::First; // without a socket still the only one; a second launcher just cannot reach this one
}

// The socket goes to the first of its paths that is free or holds a socket left by a launcher that
// died (the lock is ours, so no live one listens there); whatever else sits at a path stays.
void SingleInstance::listen() {
    QStringList problems;
    for (const QString& path : socketPaths()) {
        const QByteArray local = QFile::encodeName(path);
        struct stat status {};
        if (::lstat(local.constData(), &status) == 0) {
            if (!S_ISSOCK(status.st_mode)) {
                problems << SingleInstance::tr("%1 is %2").arg(path, kindOf(status.st_mode));
                continue;
            }
            ::unlink(local.constData());
        }
        sockaddr_un address{};
        const int descriptor = openLocalSocket(path, address);
        if (descriptor < 0) {
            problems << tr("%1 cannot be a socket").arg(path);
            continue;
        }
        // Only this user may connect: the folder is the user's own and 0700, the socket 0600 besides.
        if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, 8) != 0) {
            problems << tr("%1 cannot be listened on (%2)").arg(path, systemError(errno));
            ::close(descriptor);
            continue;
        }
        setNonBlocking(descriptor);
        listening_ = descriptor;
        listeningPath_ = path;
        listener_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        connect(listener_.get(), &QSocketNotifier::activated, this, &SingleInstance::onConnection);
        return;
    }
    report(tr("A second start of Tarvolin Launcher cannot reach this one: %1.")
               .arg(problems.isEmpty() ? tr("there is no private folder") : problems.join(QStringLiteral("; "))));
}

void SingleInstance::attach(AppDelegate& delegate) {
    control_->attach(delegate);
    connect(this, &SingleInstance::preferencesRequested, &delegate, [&delegate] { delegate.Preferences(&delegate); });
}

bool SingleInstance::askFirstToShowPreferences() {
    return onBus_ ? askOverBus() : askOverSocket(5000);
}

bool SingleInstance::askOverBus() {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(ControlInterface::serviceName), QLatin1String(ControlInterface::objectPath),
        QLatin1String(ControlInterface::interfaceName), QStringLiteral("ShowPreferences"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<QString> SingleInstance::askFirstTo(const char* method) {
    if (!onBus_)
        return tr("Tarvolin Launcher is running without a session bus, so it can only be asked to show its "
                  "Preferences.");
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(ControlInterface::serviceName), QLatin1String(ControlInterface::objectPath),
        QLatin1String(ControlInterface::interfaceName), QLatin1String(method));
    // A stop answers once the service's whole group has ended, which may take its grace period.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 60000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return std::nullopt;
    return reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
}

// Asks at each socket path in turn; one left by a launcher that died refuses at once.
bool SingleInstance::askOverSocket(int patienceMs) {
    // The first launcher takes the lock a moment before it listens: give it that moment.
    const QDeadlineTimer deadline(patienceMs);
    do {
        for (const QString& path : socketPaths()) {
            sockaddr_un address{};
            const int descriptor = openLocalSocket(path, address);
            if (descriptor < 0)
                continue;
            if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(descriptor);
                continue;
            }
            QByteArray answer(int(acknowledgement.size()), '\0');
            const bool answered =
                sendAll(descriptor, showPreferencesRequest) && waitReady(descriptor, POLLIN, QDeadlineTimer(5000)) &&
                ::recv(descriptor, answer.data(), size_t(answer.size()), MSG_WAITALL) == answer.size();
            ::close(descriptor);
            return answered && answer == acknowledgement;
        }
        if (deadline.hasExpired())
            break;
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

void SingleInstance::onConnection() {
    for (;;) {
        const int descriptor = ::accept(listening_, nullptr, nullptr);
        if (descriptor < 0)
            return; // none waiting any more
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
        withoutSigpipe(descriptor);
        // Only this user's processes may ask; the socket's folder and mode already keep others out.
        if (!peerIsThisUser(descriptor)) {
            ::close(descriptor);
            continue;
        }
        setNonBlocking(descriptor);
        auto connection = std::make_unique<Connection>();
        connection->descriptor = descriptor;
        connection->notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
        Connection* raw = connection.get();
        connect(raw->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { answer(raw); });
        connections_.push_back(std::move(connection));
    }
}

void SingleInstance::answer(Connection* connection) {
    char bytes[64];
    const ssize_t got = ::read(connection->descriptor, bytes, sizeof bytes);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (got > 0)
        connection->received.append(bytes, got);
    const bool complete = connection->received.contains('\n');
    if (!complete && got > 0 && connection->received.size() <= showPreferencesRequest.size())
        return; // more of the request to come
    const bool asked = connection->received == showPreferencesRequest;
    if (asked) {
        // Three bytes into an empty socket buffer are written at once; a peer that left hears nothing.
        [[maybe_unused]] const bool sent = sendAll(connection->descriptor, acknowledgement);
    }
    close(connection);
    if (asked) // answered first: the window may open a modal alert
        QTimer::singleShot(0, this, &SingleInstance::preferencesRequested);
}

void SingleInstance::close(Connection* connection) {
    ::close(connection->descriptor);
    const auto it = std::find_if(connections_.begin(), connections_.end(),
                                 [connection](const auto& each) { return each.get() == connection; });
    // The notifier is inside its own signal: it goes once the event loop is back.
    connection->notifier->setEnabled(false);
    connection->notifier.release()->deleteLater();
    connections_.erase(it);
}

} // namespace tarvolin
