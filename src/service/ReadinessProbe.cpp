/*
 * Drives the readiness machine with real time, lookups and connections, and offers a single
 * bounded check beside it. In ReadinessProbe, follow carries out what the machine asks: one timer
 * serves both as the limit of an attempt and as the pause after it, and each result goes back to
 * the machine through attemptEnded or onTimer. Endpoints once found are kept for later attempts.
 * AddressCheck runs one lookup and one connection against its own timer, and the first result
 * wins.
 */
#include "service/ReadinessProbe.h"

namespace tarvolin {

using readiness::Clock;
using readiness::Machine;

// The resolver takes host and port from target_, as the parameter has been moved from by then;
// target_ must therefore stay declared before resolver_.
ReadinessProbe::ReadinessProbe(ProbeTarget target, readiness::Timing timing, HostLookup lookup, QObject* parent)
    : QObject(parent), target_(std::move(target)), machine_(timing),
      resolver_(target_.host, target_.port, std::move(lookup)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReadinessProbe::onTimer);
    connect(&resolver_, &HostResolver::resolved, this, &ReadinessProbe::onResolved);
}

ReadinessProbe::~ReadinessProbe() = default;

void ReadinessProbe::start() {
    follow(machine_.start(Clock::now()));
}

void ReadinessProbe::follow(Machine::Next next) {
    switch (next.what) {
    case Machine::Do::Attempt:
        // Rounded up, because a timer that fired a fraction early would reach the machine before
        // next.at and only be given the same time again.
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(next.at - Clock::now()));
        attempt();
        return;
    case Machine::Do::WaitUntil:
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(next.at - Clock::now()));
        return;
    case Machine::Do::Ready:
        timer_.stop();
        Q_EMIT ready();
        return;
    case Machine::Do::GiveUp:
        timer_.stop();
        Q_EMIT gaveUp();
        return;
    }
}

void ReadinessProbe::attempt() {
    if (!endpoints_) {
        waitingForLookup_ = true;
        resolver_.resolve(); // one lookup at a time: a slow one is waited for, not repeated
        return;
    }
    connection_ = std::make_unique<ProbeConnection>(*endpoints_, target_.http ? target_.request : QByteArray());
    connect(connection_.get(), &ProbeConnection::finished, this, &ReadinessProbe::attemptEnded);
    connection_->start();
}

void ReadinessProbe::onResolved(const std::vector<Endpoint>& endpoints) {
    // An empty answer is not kept, so the next attempt looks the name up again.
    if (!endpoints.empty())
        endpoints_ = endpoints;
    if (!waitingForLookup_)
        return; // the attempt that asked for it has timed out; the next one uses the answer
    waitingForLookup_ = false;
    if (endpoints.empty()) {
        attemptEnded(false);
        return;
    }
    // This goes on with the attempt that asked for the lookup: the machine is not told and the
    // timer is not restarted, so lookup and connection share one time limit.
    attempt();
}

void ReadinessProbe::dropConnection() {
    // Its socket is already closed; the object goes once its signal has returned.
    if (connection_)
        connection_.release()->deleteLater();
}

void ReadinessProbe::attemptEnded(bool answered) {
    dropConnection();
    follow(machine_.attemptEnded(answered, Clock::now()));
}

void ReadinessProbe::onTimer() {
    if (machine_.phase() == Machine::Phase::Attempting) {
        // Too long: the connection goes at once, so that attempts never pile up.
        connection_.reset();
        // The lookup itself runs on. If it is still busy at the next attempt, resolve() starts no
        // second one and its answer serves that attempt.
        waitingForLookup_ = false;
    }
    follow(machine_.timeReached(Clock::now()));
}

AddressCheck::AddressCheck(const ProbeTarget& target, std::chrono::milliseconds limit, HostLookup lookup,
                           QObject* parent)
    : QObject(parent), resolver_(target.host, target.port, std::move(lookup)) {
    timer_.setSingleShot(true);
    timer_.setInterval(limit);
    connect(&timer_, &QTimer::timeout, this, [this] { finish(false); });
    connect(&resolver_, &HostResolver::resolved, this, [this](const std::vector<Endpoint>& endpoints) {
        if (endpoints.empty()) {
            finish(false);
            return;
        }
        // The request is left empty for http as well: here an accepted connection is answer
        // enough.
        connection_ = std::make_unique<ProbeConnection>(endpoints, QByteArray());
        connect(connection_.get(), &ProbeConnection::finished, this, &AddressCheck::finish);
        connection_->start();
    });
}

AddressCheck::~AddressCheck() = default;

void AddressCheck::start() {
    timer_.start();
    resolver_.resolve();
}

void AddressCheck::finish(bool answering) {
    // The time limit and the connection may both report; the second one is dropped, so finished is
    // emitted once.
    if (done_)
        return;
    done_ = true;
    timer_.stop();
    if (connection_)
        connection_.release()->deleteLater();
    Q_EMIT finished(answering);
}

} // namespace tarvolin
