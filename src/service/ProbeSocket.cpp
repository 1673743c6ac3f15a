/*
 * Looks up a host's addresses and tries them over raw non-blocking sockets, reporting each result
 * by signal from the event loop. HostResolver parses a literal address in place and looks a name
 * up on a detached thread, which leaves the endpoints in a mutex-guarded Job and then writes one
 * byte to a pipe, waking onAnswer through a notifier. ProbeConnection walks its endpoints with
 * next_: connectNext opens a socket, onWritable learns how the connect went, and sendRequest and
 * onReadable carry the request and the first line. An attempt reports through finish, which closes
 * the socket before it emits.
 */
#include "service/ProbeSocket.h"

#include "service/ProbeTarget.h"

#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

namespace tarvolin {

namespace {

// The longest first line worth reading: a status line is far shorter.
constexpr qsizetype longestFirstLine = 512;

bool makeNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags as a whole, so O_NONBLOCK is added to those just read.
    // Close-on-exec is a descriptor flag with a call of its own; it keeps programs started by exec
    // from inheriting the descriptor.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

std::vector<Endpoint> systemLookup(const QString& host, quint16 port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address several times, once for each
    // type.
    hints.ai_socktype = SOCK_STREAM;
    // No AI_ADDRCONFIG: the loopback interface does not count for it, so on a machine with no other
    // interface localhost would resolve to nothing.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    // An internationalised name is looked up in its ASCII form; one that toAce turns down comes
    // back empty and goes out in the local encoding instead.
    const QByteArray name = QUrl::toAce(host).isEmpty() ? host.toLocal8Bit() : QUrl::toAce(host);
    if (::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &list) != 0)
        return {};
    std::vector<Endpoint> endpoints;
    for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
        // A longer address would overrun the copy below.
        if (entry->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        endpoints.push_back(endpoint);
    }
    ::freeaddrinfo(list);
    return endpoints;
}

// What a lookup thread and its resolver share. The pipe outlives whichever of them ends first.
struct HostResolver::Job {
    std::mutex mutex;
    std::vector<Endpoint> endpoints;
    // The notifier watches [0] and the thread writes to [1]; -1 marks an end that was never
    // opened, which the destructor skips.
    int pipe[2] = {-1, -1};
    ~Job() {
        for (int fd : pipe)
            if (fd >= 0)
                ::close(fd);
    }
};

HostResolver::HostResolver(QString host, quint16 port, HostLookup lookup, QObject* parent)
    : QObject(parent), host_(std::move(host)), port_(port), lookup_(std::move(lookup)) {}

HostResolver::~HostResolver() = default;

void HostResolver::resolve() {
    if (job_)
        return;
    // A literal address needs no name service: parsed here, answered from the event loop.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host_.toLatin1().constData(), QByteArray::number(port_).constData(), &hints, &list) == 0) {
        std::vector<Endpoint> endpoints;
        for (const addrinfo* entry = list; entry; entry = entry->ai_next) {
            Endpoint endpoint;
            std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
            endpoint.length = entry->ai_addrlen;
            endpoints.push_back(endpoint);
        }
        ::freeaddrinfo(list);
        // With this as the context, the signal comes after resolve() has returned and is dropped
        // if the resolver is destroyed first.
        QTimer::singleShot(0, this, [this, endpoints] { Q_EMIT resolved(endpoints); });
        return;
    }
    auto job = std::make_shared<Job>();
    if (::pipe(job->pipe) != 0) {
        QTimer::singleShot(0, this, [this] { Q_EMIT resolved({}); });
        return;
    }
    for (int fd : job->pipe)
        makeNonBlocking(fd);
    job_ = job;
    notifier_ = std::make_unique<QSocketNotifier>(job->pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &HostResolver::onAnswer);
    // The thread gets copies of the lookup, host and port and a share of the job, but not the
    // resolver itself, which may be gone before a detached thread ends.
    std::thread([job, lookup = lookup_, host = host_, port = port_] {
        std::vector<Endpoint> endpoints = lookup(host, port);
        {
            const std::lock_guard lock(job->mutex);
            job->endpoints = std::move(endpoints);
        }
        // Written once the endpoints are in place, so the byte means that the answer can be taken.
        // The thread's share of the job keeps the read end open, so this write cannot raise
        // SIGPIPE.
        const char done = 1;
        [[maybe_unused]] const ssize_t written = ::write(job->pipe[1], &done, 1);
    }).detach();
}

void HostResolver::onAnswer() {
    // The byte is never read, so the pipe stays readable and would fire again. The notifier also
    // has to go before job_ lets go of the descriptor it watches.
    notifier_.reset();
    std::vector<Endpoint> endpoints;
    {
        const std::lock_guard lock(job_->mutex);
        endpoints = std::move(job_->endpoints);
    }
    // Cleared before the signal, so that busy() is false in the slots and one of them may call
    // resolve() again.
    job_.reset();
    Q_EMIT resolved(endpoints);
}

ProbeConnection::ProbeConnection(std::vector<Endpoint> endpoints, QByteArray request, QObject* parent)
    : QObject(parent), endpoints_(std::move(endpoints)), request_(std::move(request)) {}

ProbeConnection::~ProbeConnection() {
    closeSocket();
}

void ProbeConnection::start() {
    connectNext();
}

void ProbeConnection::closeSocket() {
    // The notifiers go first: once the descriptor is closed, the system may hand its number to
    // something else.
    writable_.reset();
    readable_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    connected_ = false;
    sent_ = 0;
    received_.clear();
}

void ProbeConnection::connectNext() {
    closeSocket();
    // next_ moves on before the try, so an endpoint is tried once. Failures known at once go round
    // this loop; a connect that fails later comes back here through onWritable.
    while (next_ < endpoints_.size()) {
        const Endpoint& endpoint = endpoints_[next_++];
        fd_ = ::socket(endpoint.address.ss_family, SOCK_STREAM, 0);
        if (fd_ < 0)
            continue;
        if (!makeNonBlocking(fd_)) {
            closeSocket();
            continue;
        }
#ifdef SO_NOSIGPIPE
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        int result;
        do
            result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length);
        while (result != 0 && errno == EINTR);
        if (result != 0 && errno != EINPROGRESS) {
            closeSocket();
            continue;
        }
        // Connected or not, the answer comes from the event loop, never from within start().
        writable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
        connect(writable_.get(), &QSocketNotifier::activated, this, &ProbeConnection::onWritable);
        return;
    }
    QTimer::singleShot(0, this, [this] { finish(false); });
}

void ProbeConnection::onWritable() {
    if (!connected_) {
        int error = 0;
        socklen_t length = sizeof error;
        // A pending connect turns the socket writable whether it succeeded or failed, and SO_ERROR
        // tells which: a refused one gives ECONNREFUSED, and the next endpoint has its turn.
        if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            connectNext();
            return;
        }
        connected_ = true;
        if (request_.isEmpty()) {
            finish(true);
            return;
        }
        // Watched before the request is sent, since a server may answer or close while part of it
        // is still waiting.
        readable_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        connect(readable_.get(), &QSocketNotifier::activated, this, &ProbeConnection::onReadable);
    }
    sendRequest();
}

void ProbeConnection::sendRequest() {
#ifdef MSG_NOSIGNAL
    // Sending to a peer that has closed would otherwise raise SIGPIPE, which by default ends the
    // process; with the flag, send fails with EPIPE.
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    // sent_ keeps the place between calls: if 60 bytes of a 100-byte request are taken, the next
    // call goes on from byte 60.
    while (sent_ < request_.size()) {
        const ssize_t written = ::send(fd_, request_.constData() + sent_, std::size_t(request_.size() - sent_), flags);
        if (written > 0) {
            sent_ += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // the write notifier calls again
        // Once connected, a failure ends the whole attempt; the endpoints left are not tried.
        finish(false);
        return;
    }
    // An idle connected socket stays writable, so the notifier would keep waking the event loop
    // with nothing to send.
    writable_.reset();
}

void ProbeConnection::onReadable() {
    char buffer[256];
    for (;;) {
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got <= 0) {
            // Closed or failed before a whole first line: what came may still be a status line.
            finish(isStatusLine(received_));
            return;
        }
        received_.append(buffer, got);
        const qsizetype end = received_.indexOf('\n');
        if (end >= 0) {
            finish(isStatusLine(received_.left(end + 1)));
            return;
        }
        // Tested after the search for a newline, so a line that this chunk completes still counts.
        // Without a newline, two full reads of 256 bytes reach 512 and the attempt fails.
        if (received_.size() >= longestFirstLine) {
            finish(false);
            return;
        }
    }
}

void ProbeConnection::finish(bool answered) {
    closeSocket();
    next_ = endpoints_.size();
    Q_EMIT finished(answered);
}

} // namespace tarvolin
