#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace tarvolin {

/// One address a host name stands for, ready for connect().
struct Endpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
};

/// Turns a host and port into endpoints. It may block: the resolver runs it on a thread of its own.
using HostLookup = std::function<std::vector<Endpoint>(const QString& host, quint16 port)>;

/// The system's name service (getaddrinfo), TCP endpoints only.
std::vector<Endpoint> systemLookup(const QString& host, quint16 port);

/**
 * Resolves a host without holding up the event loop: a literal address at once, a name on a thread
 * of its own that hands its answer back through a pipe. One lookup at a time; a resolver that goes
 * away before its answer leaves the thread to end by itself and drops what it finds.
 */
class HostResolver final : public QObject {
    Q_OBJECT
public:
    HostResolver(QString host, quint16 port, HostLookup lookup = systemLookup, QObject* parent = nullptr);
    ~HostResolver() override;

    /// Begins a lookup unless one is under way; `resolved` follows, never from within this call.
    void resolve();
    bool busy() const { return job_ != nullptr; }

Q_SIGNALS:
    /// Empty when the host does not resolve.
    void resolved(const std::vector<tarvolin::Endpoint>& endpoints);

private:
    struct Job;
    void onAnswer();

    const QString host_;
    const quint16 port_;
    HostLookup lookup_;
    std::shared_ptr<Job> job_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

/**
 * One connection attempt over a plain non-blocking socket: the endpoints in turn, one at a time.
 * Without a request, an accepted connection is the answer; with one, the request is sent and the
 * answer is a first line that `isStatusLine` accepts. The socket is closed before `finished` is
 * emitted, and when the attempt is destroyed.
 */
class ProbeConnection final : public QObject {
    Q_OBJECT
public:
    ProbeConnection(std::vector<Endpoint> endpoints, QByteArray request, QObject* parent = nullptr);
    ~ProbeConnection() override;

    void start();

Q_SIGNALS:
    void finished(bool answered);

private:
    void connectNext();
    void onWritable();
    void onReadable();
    void sendRequest();
    void finish(bool answered);
    void closeSocket();

    const std::vector<Endpoint> endpoints_;
    const QByteArray request_;
    std::size_t next_ = 0;
    int fd_ = -1;
    bool connected_ = false;
    qsizetype sent_ = 0;
    QByteArray received_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QSocketNotifier> readable_;
};

} // namespace tarvolin
