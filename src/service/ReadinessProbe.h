#pragma once

#include "service/ProbeSocket.h"
#include "service/ProbeTarget.h"
#include "service/ReadinessMachine.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace tarvolin {

/**
 * Asks the service's main address, again and again with pauses that grow, until it answers or the
 * bound is reached; then it stops for good. Never more than one connection or lookup at a time.
 */
class ReadinessProbe final : public QObject {
    Q_OBJECT
public:
    ReadinessProbe(ProbeTarget target, readiness::Timing timing = {}, HostLookup lookup = systemLookup,
                   QObject* parent = nullptr);
    ~ReadinessProbe() override;

    void start();
    int attempts() const { return machine_.attempts(); }
    bool finished() const { return machine_.finished(); }

Q_SIGNALS:
    /// The address answered.
    void ready();
    /// The bound passed without an answer.
    void gaveUp();

private:
    void follow(readiness::Machine::Next next);
    void onTimer();
    void onResolved(const std::vector<Endpoint>& endpoints);
    void attempt();
    void attemptEnded(bool answered);
    void dropConnection();

    const ProbeTarget target_;
    readiness::Machine machine_;
    HostResolver resolver_;
    std::optional<std::vector<Endpoint>> endpoints_;
    bool waitingForLookup_ = false;
    std::unique_ptr<ProbeConnection> connection_;
    QTimer timer_;
};

/**
 * Whether something already accepts connections at an address: one connection attempt, bounded in
 * time, without holding up the event loop.
 */
class AddressCheck final : public QObject {
    Q_OBJECT
public:
    AddressCheck(const ProbeTarget& target, std::chrono::milliseconds limit, HostLookup lookup = systemLookup,
                 QObject* parent = nullptr);
    ~AddressCheck() override;

    void start();

Q_SIGNALS:
    void finished(bool answering);

private:
    void finish(bool answering);

    HostResolver resolver_;
    std::unique_ptr<ProbeConnection> connection_;
    QTimer timer_;
    bool done_ = false;
};

} // namespace tarvolin
