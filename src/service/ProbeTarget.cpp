/*
 * Works out from a URL what to connect to and what to send, judges the first line of a reply, and
 * decides whether a host means this computer. probeTargetOf fills in a request for http only, and
 * isStatusLine is the test for what comes back. isThisMachine parses the host as an address and
 * compares it with the loopback and interface addresses; anything else is compared with localhost
 * and the computer's own name. The functions keep no state between calls.
 */
#include "service/ProbeTarget.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace tarvolin {

std::optional<ProbeTarget> probeTargetOf(const QUrl& url) {
    if (!url.isValid())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    const bool http = scheme == QLatin1String("http");
    if (!http && scheme != QLatin1String("https"))
        return std::nullopt;
    const QString host = url.host(QUrl::FullyEncoded);
    const int port = url.port(http ? 80 : 443);
    if (host.isEmpty() || port < 1 || port > 65535)
        return std::nullopt;
    ProbeTarget target{host, static_cast<quint16>(port), http, {}};
    if (http) {
        QByteArray path = url.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty())
            path = "/";
        if (url.hasQuery())
            path += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        // QUrl gives an IPv6 host without its brackets, and the header needs them to tell address
        // from port: host ::1 with port 8080 becomes [::1]:8080.
        QByteArray hostHeader = host.contains(u':') ? '[' + host.toLatin1() + ']' : host.toLatin1();
        // port() is -1 unless the URL spells a port out, so the header names an explicit 80 but
        // not an implied one.
        if (url.port() != -1)
            hostHeader += ':' + QByteArray::number(port);
        // HEAD: the answer's status line is all that counts, and the page itself is not fetched.
        target.request = "HEAD " + path + " HTTP/1.1\r\nHost: " + hostHeader +
                         "\r\nUser-Agent: TarvolinLauncher\r\nConnection: close\r\n\r\n";
    }
    return target;
}

bool isStatusLine(const QByteArray& line) {
    // HTTP/1.0, HTTP/1.1 and HTTP/2 alike: the version, one space, a three-digit status.
    if (!line.startsWith("HTTP/"))
        return false;
    // For "HTTP/1.1 200 OK", i starts at the 1, finds the dot at 6, the space at 8 and the digits
    // at 9 to 11, and stops at 12 on a space. "HTTP/2 200" has no dot, so its space is at 6 and i
    // ends at 10, the size of the line.
    qsizetype i = 5;
    const auto digit = [&](qsizetype at) { return at < line.size() && line[at] >= '0' && line[at] <= '9'; };
    if (!digit(i))
        return false;
    ++i;
    if (i < line.size() && line[i] == '.') {
        if (!digit(i + 1))
            return false;
        i += 2;
    }
    if (i >= line.size() || line[i] != ' ')
        return false;
    ++i;
    if (!digit(i) || !digit(i + 1) || !digit(i + 2))
        return false;
    i += 3;
    // The status must end after three digits, so "HTTP/1.1 2000" is refused, while a line cut off
    // right after them is accepted.
    return i == line.size() || line[i] == ' ' || line[i] == '\r' || line[i] == '\n';
}

namespace {

// An address as the kernel keeps it: 4 bytes for IPv4, 16 for IPv6; IPv4-mapped IPv6 as IPv4.
struct RawAddress {
    int family = AF_UNSPEC;
    unsigned char bytes[16] = {};
    bool operator==(const RawAddress& other) const {
        return family == other.family && std::memcmp(bytes, other.bytes, family == AF_INET ? 4 : 16) == 0;
    }
};

RawAddress normalised(int family, const void* bytes) {
    RawAddress address;
    address.family = family;
    std::memcpy(address.bytes, bytes, family == AF_INET ? 4 : 16);
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (family == AF_INET6 && std::memcmp(address.bytes, mapped, sizeof mapped) == 0) {
        address.family = AF_INET;
        std::memmove(address.bytes, address.bytes + 12, 4);
    }
    return address;
}

std::optional<RawAddress> parseAddress(const QString& text) {
    // inet_pton wants all four decimal parts of an IPv4 address, so a short form such as 127.1 is
    // not an address here and is treated as a name.
    const QByteArray bytes = text.toLatin1();
    unsigned char buffer[16] = {};
    if (::inet_pton(AF_INET, bytes.constData(), buffer) == 1)
        return normalised(AF_INET, buffer);
    if (::inet_pton(AF_INET6, bytes.constData(), buffer) == 1)
        return normalised(AF_INET6, buffer);
    return std::nullopt;
}

bool isLoopback(const RawAddress& address) {
    static const unsigned char ipv6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address.family == AF_INET ? address.bytes[0] == 127
                                     : std::memcmp(address.bytes, ipv6Loopback, sizeof ipv6Loopback) == 0;
}

bool isInterfaceAddress(const RawAddress& address) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (const ifaddrs* entry = list; entry && !found; entry = entry->ifa_next) {
        // getifaddrs also lists interfaces that have no address.
        if (!entry->ifa_addr)
            continue;
        if (entry->ifa_addr->sa_family == AF_INET)
            found = normalised(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr) == address;
        else if (entry->ifa_addr->sa_family == AF_INET6)
            found = normalised(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr) == address;
    }
    ::freeifaddrs(list);
    return found;
}

} // namespace

bool isThisMachine(const QString& host) {
    QString name = host.toLower();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.mid(1, name.size() - 2);
    // The final dot of a fully qualified name is dropped, so "localhost." counts as "localhost".
    if (name.endsWith(u'.'))
        name.chop(1);
    // Text that parses as an address is settled here, either way, and is not compared with names.
    if (const auto address = parseAddress(name))
        return isLoopback(*address) || isInterfaceAddress(*address);
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    char own[256] = {};
    // The last byte is held back and stays zero, so the name is terminated even if it was cut
    // short.
    if (::gethostname(own, sizeof own - 1) != 0)
        return false;
    const QString machine = QString::fromLocal8Bit(own).toLower();
    // The short form counts too: on a machine called box.lan, both box.lan and box match.
    return !machine.isEmpty() && (name == machine || name == machine.section(u'.', 0, 0));
}

} // namespace tarvolin
