#include "app/QuitSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvolin {

namespace {

int signalSockets[2] = {-1, -1};

void onSignal(int sig) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t written = ::write(signalSockets[1], &byte, 1);
}

constexpr int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Both ends close on exec and never block. The flags are set one by one, as every POSIX system can
// (macOS has no SOCK_CLOEXEC); nothing forks while the launcher starts.
bool openSignalSockets() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0)
        return false;
    for (const int fd : signalSockets) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

} // namespace

QuitSignals::QuitSignals() {
    if (!openSignalSockets())
        return;
    notifier_ = std::make_unique<QSocketNotifier>(signalSockets[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(signalSockets[0], &byte, 1) == 1)
            Q_EMIT quitRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : quitSignals)
        ::sigaction(sig, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    for (int sig : quitSignals)
        std::signal(sig, SIG_DFL);
    notifier_.reset();
    for (int& fd : signalSockets) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace tarvolin
