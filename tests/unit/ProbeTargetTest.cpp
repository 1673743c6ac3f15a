/*
 * Checks the steps around probing a service address: which addresses can be probed, what request
 * is sent, which reply line counts as HTTP, and whether a host is this machine. probeTargetOf
 * returns an empty optional for an address it refuses. An http target carries a ready request,
 * while an https target has a host and port but an empty request. The functions are tested on
 * their own, with no connection made.
 */
#include "service/ProbeTarget.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace tarvolin {
namespace {

TEST(ProbeTarget, OnlyHttpAndHttpsAddressesWithAUsablePortAreProbed) {
    struct Case {
        const char* url;
        bool probed;
        const char* host;
        int port;
        bool http;
    };
    // A missing port becomes 80 or 443 by scheme, the host is lower-cased, and an IPv6 host loses
    // its brackets. Ports run from 1 to 65535, so 0 and 65536 are both refused.
    const Case cases[] = {
        {"http://127.0.0.1:8765/tarvolin/", true, "127.0.0.1", 8765, true},
        {"HTTP://LocalHost/tarvolin/", true, "localhost", 80, true},
        {"https://127.0.0.1/tarvolin/", true, "127.0.0.1", 443, false},
        {"http://[::1]:9000/", true, "::1", 9000, true},
        {"http://127.0.0.1:0/", false, "", 0, false},
        {"http://127.0.0.1:65535/", true, "127.0.0.1", 65535, true},
        {"http://127.0.0.1:65536/", false, "", 0, false},
        {"http://127.0.0.1:99999999/", false, "", 0, false},
        {"ftp://127.0.0.1/", false, "", 0, false},
        {"file:///srv/tarvolin", false, "", 0, false},
        {"http:///nohost", false, "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto target = probeTargetOf(QUrl(QString::fromLatin1(c.url)));
        ASSERT_EQ(target.has_value(), c.probed);
        // A refused address has no target to look into; the remaining columns of its row are only
        // fillers.
        if (!target)
            continue;
        EXPECT_EQ(target->host, QLatin1String(c.host));
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->http, c.http);
        EXPECT_EQ(target->request.isEmpty(), !c.http);
    }
}

TEST(ProbeTarget, TheRequestAsksForTheAddressItselfAndCannotBeSplit) {
    // The encoded line break in the query must stay percent-encoded in the request. Decoded, it
    // would end the request line and turn the rest into a header of its own.
    const auto target = probeTargetOf(QUrl(QStringLiteral("http://127.0.0.1:8765/tarvolin/app?next=/x%0D%0AEvil:1")));
    ASSERT_TRUE(target);
    EXPECT_EQ(target->request, QByteArray("HEAD /tarvolin/app?next=/x%0D%0AEvil:1 HTTP/1.1\r\n"
                                          "Host: 127.0.0.1:8765\r\nUser-Agent: TarvolinLauncher\r\n"
                                          "Connection: close\r\n\r\n"));
    // The brackets, absent from the target's host, are back in the Host header, and the default
    // port is left out of it.
    const auto ipv6 = probeTargetOf(QUrl(QStringLiteral("http://[::1]/")));
    ASSERT_TRUE(ipv6);
    EXPECT_TRUE(ipv6->request.startsWith("HEAD / HTTP/1.1\r\nHost: [::1]\r\n"));
}

TEST(ProbeTarget, AStatusLineIsTheVersionAndAThreeDigitStatus) {
    // The version needs capital letters and digits, then a blank and exactly three digits: 20 and
    // 2000 both fail. The reason text may be missing, and a bare line feed may end the line.
    const std::pair<const char*, bool> cases[] = {
        {"HTTP/1.1 200 OK\r\n", true},
        {"HTTP/1.0 404 Not Found\r\n", true},
        {"HTTP/2 503\r\n", true},
        {"HTTP/1.1 302\n", true},
        {"HTTP/1.1 20 OK\r\n", false},
        {"HTTP/1.1 2000 OK\r\n", false},
        {"http/1.1 200 OK\r\n", false},
        {"SSH-2.0-OpenSSH_9.2\r\n", false},
        {"HTTP/1.1200 OK\r\n", false},
        {"HTTP/x.1 200 OK\r\n", false},
        {"", false},
        {"\x16\x03\x01\x02\x00", false},
    };
    for (const auto& [line, valid] : cases)
        EXPECT_EQ(isStatusLine(QByteArray(line)), valid) << line;
}

TEST(ProbeTarget, ThisMachineIsLoopbackLocalhostAndItsOwnName) {
    // Zero-filled, with one byte held back from the call below, so the name is terminated even if
    // it had to be cut.
    char own[256] = {};
    ASSERT_EQ(::gethostname(own, sizeof own - 1), 0);
    // All of 127.x.x.x counts, as do the IPv4-mapped form, a trailing dot and names ending in
    // .localhost. A name that merely begins with localhost does not.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("127.0.0.1"), true},
        {QStringLiteral("127.1.2.3"), true},
        {QStringLiteral("::1"), true},
        {QStringLiteral("[::1]"), true},
        {QStringLiteral("::ffff:127.0.0.1"), true},
        {QStringLiteral("localhost"), true},
        {QStringLiteral("LOCALHOST."), true},
        {QStringLiteral("tarvolin.localhost"), true},
        {QString::fromLocal8Bit(own), true},
        {QString::fromLocal8Bit(own).toUpper(), true},
        {QStringLiteral("192.0.2.7"), false}, // documentation range: on no interface here
        {QStringLiteral("tarvolin.example.com"), false},
        {QStringLiteral("localhost.example.com"), false},
    };
    for (const auto& [host, local] : cases)
        EXPECT_EQ(isThisMachine(host), local) << qPrintable(host);
}

} // namespace
} // namespace tarvolin
