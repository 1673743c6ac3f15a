#include "app/SingleInstance.h"

#include "app/ControlInterface.h"
#include "core/AppDelegate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvolin {

namespace {

const QByteArray showPreferencesRequest = "ShowPreferences\n";
const QByteArray acknowledgement = "OK\n";

// A folder of this user's alone. Qt checks XDG_RUNTIME_DIR to be ours and 0700, and without a usable
// one makes (and checks the same way) a folder of the user's own in the temporary folder.
QString privateRuntimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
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
    if (descriptor >= 0)
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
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

} // namespace

/// One request of a second launcher, read as it arrives.
struct SingleInstance::Connection {
    int descriptor = -1;
    QByteArray received;
    std::unique_ptr<QSocketNotifier> notifier;
};

SingleInstance::SingleInstance()
    : exported_(std::make_unique<ControlObject>()), control_(new ControlInterface(exported_.get())) {}

SingleInstance::~SingleInstance() {
    for (const auto& connection : connections_)
        ::close(connection->descriptor);
    if (listening_ >= 0) {
        ::close(listening_);
        ::unlink(QFile::encodeName(socketPath()).constData()); // before the lock goes
    }
}

QString SingleInstance::lockFilePath() {
    const QString folder = privateRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tarvolin-launcher.lock");
}

QString SingleInstance::socketPath() {
    const QString folder = privateRuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/tarvolin-launcher.socket");
}

SingleInstance::Role SingleInstance::claim() {
#if !defined(Q_OS_MACOS)
    if (QDBusConnection::sessionBus().isConnected()) {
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

SingleInstance::Role SingleInstance::claimLock() {
    const QString lockPath = lockFilePath();
    if (lockPath.isEmpty())
        return Role::Alone;
    lock_ = std::make_unique<QLockFile>(lockPath);
    // Never stale by age, however long the launcher runs; a lock whose launcher is gone is stale and
    // taken over at once.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        return held ? Role::Second : Role::Alone;
    }
    listen();
    return Role::First; // without a socket still the only one; a second launcher just cannot reach this one
}

void SingleInstance::listen() {
    sockaddr_un address{};
    const int descriptor = openLocalSocket(socketPath(), address);
    if (descriptor < 0)
        return;
    ::unlink(address.sun_path); // a socket left by a launcher that died; the lock is ours
    // Only this user may connect: the folder is the user's own and 0700, the socket 0600 besides.
    if (::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(address.sun_path, S_IRUSR | S_IWUSR) != 0 || ::listen(descriptor, 8) != 0) {
        ::close(descriptor);
        return;
    }
    setNonBlocking(descriptor);
    listening_ = descriptor;
    listener_ = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(listener_.get(), &QSocketNotifier::activated, this, &SingleInstance::onConnection);
}

void SingleInstance::attach(AppDelegate& delegate) {
    control_->attach(delegate);
    connect(this, &SingleInstance::preferencesRequested, &delegate, [&delegate] { delegate.Preferences(&delegate); });
}

bool SingleInstance::askFirstToShowPreferences() {
    return onBus_ ? askOverBus() : askOverSocket();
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

bool SingleInstance::askOverSocket() {
    // The first launcher takes the lock a moment before it listens: give it that moment.
    const QDeadlineTimer deadline(5000);
    do {
        sockaddr_un address{};
        const int descriptor = openLocalSocket(socketPath(), address);
        if (descriptor < 0)
            return false;
        if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            QByteArray answer(int(acknowledgement.size()), '\0');
            const bool answered =
                ::write(descriptor, showPreferencesRequest.constData(), size_t(showPreferencesRequest.size())) ==
                    showPreferencesRequest.size() &&
                waitReady(descriptor, POLLIN, QDeadlineTimer(5000)) &&
                ::recv(descriptor, answer.data(), size_t(answer.size()), MSG_WAITALL) == answer.size();
            ::close(descriptor);
            return answered && answer == acknowledgement;
        }
        ::close(descriptor);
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
        [[maybe_unused]] const auto written =
            ::write(connection->descriptor, acknowledgement.constData(), size_t(acknowledgement.size()));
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
