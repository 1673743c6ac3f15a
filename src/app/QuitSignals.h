#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tarvolin {

/// Turns SIGTERM, SIGINT and SIGHUP into an orderly quit. The handler only writes a byte to a
/// socket; the quit itself happens on the event loop.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    QuitSignals();
    ~QuitSignals() override;

Q_SIGNALS:
    void quitRequested(int signal);

private:
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace tarvolin
