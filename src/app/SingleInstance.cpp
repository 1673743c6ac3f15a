#include "app/SingleInstance.h"

#include "app/ControlInterface.h"
#include "core/AppDelegate.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tarvolin {

namespace {

const QByteArray showPreferencesRequest = "ShowPreferences\n";
const QByteArray acknowledgement = "OK\n";

// A folder of this user's alone. Qt checks XDG_RUNTIME_DIR to be ours and 0700, and without a usable
// one makes (and checks the same way) a folder of the user's own in the temporary folder.
QString privateRuntimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

bool peerIsThisUser(qintptr descriptor) {
#if defined(SO_PEERCRED)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
           credentials.uid == ::geteuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(descriptor), &uid, &gid) == 0 && uid == ::geteuid();
#endif
}

} // namespace

SingleInstance::SingleInstance()
    : exported_(std::make_unique<ControlObject>()), control_(new ControlInterface(exported_.get())) {}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close(); // removes the socket before the lock goes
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
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(socketPath()); // a socket left by a launcher that died; the lock is ours
    if (!server_->listen(socketPath())) {
        server_.reset();
        return Role::First; // still the only one; a second launcher just cannot reach this one
    }
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
    return Role::First;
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

bool SingleInstance::askOverSocket() {
    // The first launcher takes the lock a moment before it listens: give it that moment.
    QDeadlineTimer deadline(5000);
    do {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        if (socket.waitForConnected(1000)) {
            socket.write(showPreferencesRequest);
            if (socket.waitForBytesWritten(5000) && socket.waitForReadyRead(5000))
                return socket.readLine(16) == acknowledgement;
            return false;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

void SingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Only this user's processes may ask; the socket's folder and mode already keep others out.
        if (!peerIsThisUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
    }
}

void SingleInstance::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > showPreferencesRequest.size()) {
            socket->abort(); // not our request
            socket->deleteLater();
        }
        return;
    }
    if (socket->readLine(64) != showPreferencesRequest) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(acknowledgement);
    socket->disconnectFromServer();
    // Answered first: the window may open a modal alert.
    QTimer::singleShot(0, this, &SingleInstance::preferencesRequested);
}

} // namespace tarvolin
