// A stand-in for the service's web server, on 127.0.0.1 only.
//   test-listener --port P [--after MS] [--mode http|silent|garbage|accept] [--log FILE] [--port-file FILE]
// It listens after MS milliseconds. http answers every request with a small page (headers only for
// HEAD); silent accepts and never reads or answers; garbage answers a line that is no HTTP; accept
// takes the connection and holds it, as a TLS server waits for its client's hello. Port 0 picks a
// free port and writes it to the port file. The log gets a line for each accepted connection with
// how many were open then ("accept 3 open=1"), and each request's first line.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 // SIGPIPE is ignored instead
#endif

namespace {

// A silent listener reads nothing, yet sees its peer go.
#ifdef POLLRDHUP
constexpr short hangUpOnly = POLLRDHUP;
#else
constexpr short hangUpOnly = 0; // POLLHUP, reported whatever is asked, once both sides are closed
#endif

struct Peer {
    int fd;
    std::string received;
    bool answered = false;
};

void logLine(FILE* log, const std::string& line) {
    if (!log)
        return;
    std::fprintf(log, "%s\n", line.c_str());
    std::fflush(log);
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += std::size_t(n);
    }
}

} // namespace

int main(int argc, char** argv) {
    int port = -1;
    long afterMs = 0;
    std::string mode = "http";
    FILE* log = nullptr;
    const char* portFile = nullptr;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port")
            port = std::atoi(argv[i + 1]);
        else if (option == "--after")
            afterMs = std::atol(argv[i + 1]);
        else if (option == "--mode")
            mode = argv[i + 1];
        else if (option == "--log")
            log = std::fopen(argv[i + 1], "a");
        else if (option == "--port-file")
            portFile = argv[i + 1];
        else
            return 2;
    }
    if (port < 0 || port > 65535)
        return 2;
    std::signal(SIGPIPE, SIG_IGN);
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));

    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("test-listener");
        return 1;
    }
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    if (portFile) {
        const std::string temporary = std::string(portFile) + ".tmp";
        if (FILE* out = std::fopen(temporary.c_str(), "w")) {
            std::fprintf(out, "%d\n", ntohs(address.sin_port));
            std::fclose(out);
            std::rename(temporary.c_str(), portFile);
        }
    }
    logLine(log, "listening");

    std::vector<Peer> peers;
    int accepted = 0;
    for (;;) {
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Peer& peer : peers)
            fds.push_back({peer.fd, static_cast<short>(mode == "silent" ? hangUpOnly : POLLIN), 0});
        if (::poll(fds.data(), fds.size(), -1) < 0)
            continue;
        // Closed connections first, so that the count of open ones is right when the next comes.
        for (std::size_t i = fds.size(); i-- > 1;) {
            if (!fds[i].revents)
                continue;
            Peer& peer = peers[i - 1];
            if (mode == "silent") { // what was sent stays unread; only the other side's close counts
                ::close(peer.fd);
                peers.erase(peers.begin() + std::ptrdiff_t(i - 1));
                continue;
            }
            char buffer[1024];
            const ssize_t got = (fds[i].revents & POLLIN) ? ::recv(peer.fd, buffer, sizeof buffer, 0) : 0;
            if (got <= 0) {
                ::close(peer.fd);
                peers.erase(peers.begin() + std::ptrdiff_t(i - 1));
                continue;
            }
            if (mode == "accept")
                continue; // holds it, reading and dropping what comes
            peer.received.append(buffer, std::size_t(got));
            if (peer.answered || peer.received.find("\r\n\r\n") == std::string::npos)
                continue;
            peer.answered = true;
            const std::string requestLine = peer.received.substr(0, peer.received.find("\r\n"));
            logLine(log, "request " + requestLine);
            if (mode == "garbage") {
                sendAll(peer.fd, "SSH-2.0-not-a-web-server\r\n");
            } else {
                const std::string body = "<html><head><title>Tarvolin test page</title></head><body>ok</body></html>\n";
                std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n";
                if (requestLine.rfind("HEAD ", 0) != 0)
                    answer += body;
                sendAll(peer.fd, answer);
            }
            ::shutdown(peer.fd, SHUT_WR);
        }
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++accepted;
            peers.push_back({fd, {}, false});
            logLine(log, "accept " + std::to_string(accepted) + " open=" + std::to_string(peers.size()));
        }
    }
}
