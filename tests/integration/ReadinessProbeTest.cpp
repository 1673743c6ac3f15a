/*
 * Runs the readiness probe and the single address check against real sockets on 127.0.0.1. A
 * Listener plays the service, with a mode that sets how it answers and an optional delay before it
 * listens. runProbe starts a probe and waits until it reports ready or gives up; the tests then
 * compare the probe's count of attempts with the connections and requests the listener logged.
 * Where name lookup matters, a function passed to the probe can take the place of the system's, so
 * slow and failing lookups need no network.
 */
#include "service/ReadinessProbe.h"
#include "support/Listener.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <thread>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::Listener;

// The result is dereferenced unchecked, so scheme and port must form an address that probeTargetOf
// accepts.
ProbeTarget targetAt(quint16 port, const char* scheme = "http") {
    return *probeTargetOf(QUrl(QStringLiteral("%1://127.0.0.1:%2/tarvolin/").arg(QLatin1String(scheme)).arg(port)));
}

// Allows 300 ms for an attempt and 2.5 s for the whole probe, so that a case that gives up ends
// quickly. The other fields of Timing keep their defaults, and the attempt times named below
// depend on them.
readiness::Timing quickTiming() {
    readiness::Timing timing;
    timing.attemptLimit = 300ms;
    timing.bound = 2500ms;
    return timing;
}

/// How a probe ended: ready, given up, or neither within the limit.
enum class Ended { Ready, GaveUp, No };
// Both spies are attached before start, so that even a signal sent at once is seen. The limit of
// 10 s lies well above the 2.5 s bound of quickTiming: No means that the probe missed its own
// bound.
Ended runProbe(ReadinessProbe& probe, std::chrono::milliseconds limit = 10s) {
    QSignalSpy ready(&probe, &ReadinessProbe::ready);
    QSignalSpy gaveUp(&probe, &ReadinessProbe::gaveUp);
    probe.start();
    test::waitFor([&] { return !ready.isEmpty() || !gaveUp.isEmpty(); }, limit);
    return !ready.isEmpty() ? Ended::Ready : !gaveUp.isEmpty() ? Ended::GaveUp : Ended::No;
}

// What a lookup would return for 127.0.0.1. Port and address are stored in network byte order, and
// length tells how much of the address storage is in use.
std::vector<Endpoint> loopbackEndpoint(quint16 port) {
    Endpoint endpoint;
    auto* address = reinterpret_cast<sockaddr_in*>(&endpoint.address);
    address->sin_family = AF_INET;
    address->sin_port = htons(port);
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    endpoint.length = sizeof(sockaddr_in);
    return {endpoint};
}

TEST(ReadinessProbe, AServiceThatListensLateIsReadyAtItsFirstAnswer) {
    const quint16 port = test::freePort();
    Listener listener(port, Listener::Mode::Http, 1200ms);
    ReadinessProbe probe(targetAt(port), quickTiming());
    QElapsedTimer timer;
    timer.start();
    ASSERT_EQ(runProbe(probe), Ended::Ready);
    EXPECT_GE(timer.elapsed(), 1200);
    EXPECT_GE(probe.attempts(), 3); // refused at 0, 250 and 750 ms at least
    const test::ListenerLog log = listener.log();
    // Attempts refused before the listener was there never reach accept, so only the one that was
    // answered is counted.
    EXPECT_EQ(log.accepts, 1);
    EXPECT_EQ(log.requests, QStringList{QStringLiteral("HEAD /tarvolin/ HTTP/1.1")});
}

TEST(ReadinessProbe, OnceReadyItNeverConnectsAgain) {
    const quint16 port = test::freePort();
    Listener listener(port, Listener::Mode::Http);
    ASSERT_TRUE(listener.waitListening());
    ReadinessProbe probe(targetAt(port), quickTiming());
    ASSERT_EQ(runProbe(probe), Ended::Ready);
    EXPECT_EQ(probe.attempts(), 1);
    // The condition never holds, so this is a plain pause, but one in which the event loop runs
    // and a stray retry could still connect.
    test::waitFor([] { return false; }, 3s); // longer than any pause or bound of the probe
    EXPECT_EQ(listener.log().accepts, 1);
    EXPECT_TRUE(probe.finished());
}

TEST(ReadinessProbe, WhatNeverAnswersRightGivesUpAtTheBoundWithOneConnectionAtATime) {
    struct Case {
        const char* what;
        std::optional<Listener::Mode> mode; // nothing: nothing listens
    };
    const Case cases[] = {
        {"never listens", std::nullopt},
        {"accepts and never answers", Listener::Mode::Silent},
        {"answers garbage", Listener::Mode::Garbage},
        {"accepts and reads, never answers", Listener::Mode::Accept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const quint16 port = test::freePort();
        // Built only for the cases with a mode, and destroyed at the end of each round, before the
        // next case takes its own port.
        std::optional<Listener> listener;
        if (c.mode) {
            listener.emplace(port, *c.mode);
            ASSERT_TRUE(listener->waitListening());
        }
        ReadinessProbe probe(targetAt(port), quickTiming());
        QElapsedTimer timer;
        timer.start();
        ASSERT_EQ(runProbe(probe), Ended::GaveUp);
        // 100 ms below the bound of 2500 ms, to leave room for the coarseness of timers.
        EXPECT_GE(timer.elapsed(), 2400);
        EXPECT_GE(probe.attempts(), 3);
        if (listener) {
            const test::ListenerLog log = listener->log();
            EXPECT_EQ(log.accepts, probe.attempts()); // each attempt one connection, and no more
            // An attempt's connection must be closed before the next one opens, even when the peer
            // never answers.
            EXPECT_EQ(log.mostOpen, 1);
        }
    }
}

// This listener accepts but never answers, so ready can only come from the connection itself. The
// 500 ms delay makes the first attempt fail, and the probe has to try again.
TEST(ReadinessProbe, AnHttpsAddressIsReadyOnceItsConnectionIsAccepted) {
    const quint16 port = test::freePort();
    Listener listener(port, Listener::Mode::Accept, 500ms);
    ReadinessProbe probe(targetAt(port, "https"), quickTiming());
    ASSERT_EQ(runProbe(probe), Ended::Ready);
    EXPECT_EQ(listener.log().accepts, 1);
    EXPECT_TRUE(listener.log().requests.isEmpty()); // nothing is sent into a TLS port
}

TEST(ReadinessProbe, ASlowLookupNeverHoldsUpTheEventLoopAndRunsOneAtATime) {
    const quint16 port = test::freePort();
    Listener listener(port, Listener::Mode::Http);
    ASSERT_TRUE(listener.waitListening());
    // The lookup runs on another thread, so the counters are atomic. It holds them through shared
    // pointers copied into the lambda, so they stay valid however long the thread runs.
    auto running = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const HostLookup slow = [=](const QString&, quint16) {
        const int now = ++*running;
        *most = std::max(most->load(), now);
        ++*calls;
        // Longer than the 300 ms of an attempt but shorter than the 2.5 s bound: attempts time out
        // while the lookup runs, yet its answer still comes in time.
        std::this_thread::sleep_for(1500ms);
        --*running;
        return loopbackEndpoint(port);
    };
    ProbeTarget target = targetAt(port);
    target.host = QStringLiteral("tarvolin.test"); // a name: resolved on a thread
    ReadinessProbe probe(target, quickTiming(), slow);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    ASSERT_EQ(runProbe(probe), Ended::Ready);
    // A tick every 20 ms makes at most 75 in 1.5 s. Asking for 40 allows for a busy machine, while
    // a loop blocked by the lookup would fall far short.
    EXPECT_GE(ticks, 40); // the loop ran on through the lookup's 1.5 s
    EXPECT_EQ(most->load(), 1);
    EXPECT_EQ(calls->load(), 1); // attempts that timed out waited for the same lookup
    EXPECT_EQ(listener.log().accepts, 1);
}

TEST(ReadinessProbe, LocalhostIsLookedUpAndEachOfItsAddressesTriedInTurn) {
    // The system's own lookup: localhost is answered from the hosts file, and may give ::1 first,
    // where nothing listens; the attempt goes on to 127.0.0.1.
    const quint16 port = test::freePort();
    Listener listener(port, Listener::Mode::Http);
    ASSERT_TRUE(listener.waitListening());
    ProbeTarget target = targetAt(port);
    target.host = QStringLiteral("localhost");
    ReadinessProbe probe(target, quickTiming());
    ASSERT_EQ(runProbe(probe), Ended::Ready);
    // Going on to the next address of the same lookup does not count as a new attempt.
    EXPECT_EQ(probe.attempts(), 1);
    EXPECT_EQ(listener.log().accepts, 1);
}

// An empty list stands for a name that does not resolve. Here each lookup ends at once, so every
// attempt makes its own and the two counts agree, unlike the slow lookup above, which several
// attempts share.
TEST(ReadinessProbe, AHostThatDoesNotResolveIsAskedAgainUntilTheBound) {
    auto calls = std::make_shared<std::atomic<int>>(0);
    const HostLookup nothing = [=](const QString&, quint16) {
        ++*calls;
        return std::vector<Endpoint>{};
    };
    ProbeTarget target = targetAt(test::freePort());
    target.host = QStringLiteral("no-such-host.invalid");
    ReadinessProbe probe(target, quickTiming(), nothing);
    ASSERT_EQ(runProbe(probe), Ended::GaveUp);
    EXPECT_GE(calls->load(), 3);
    EXPECT_EQ(calls->load(), probe.attempts());
}

TEST(AddressCheck, TellsWhetherSomethingAcceptsAtTheAddress) {
    const quint16 port = test::freePort();
    // Makes a new AddressCheck for each call, so the same port can be asked before and after
    // something listens. The wait of 3 s exceeds the check's own 1 s.
    const auto check = [&] {
        AddressCheck check(targetAt(port), 1000ms);
        QSignalSpy finished(&check, &AddressCheck::finished);
        check.start();
        EXPECT_TRUE(finished.wait(3000));
        // The test for emptiness comes first because first() needs an entry; without a signal the
        // answer is false.
        return !finished.isEmpty() && finished.first().first().toBool();
    };
    EXPECT_FALSE(check());
    Listener listener(port, Listener::Mode::Silent);
    ASSERT_TRUE(listener.waitListening());
    EXPECT_TRUE(check()); // accepting is enough, whatever it answers
}

} // namespace
} // namespace tarvolin
