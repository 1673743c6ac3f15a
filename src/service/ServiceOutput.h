#pragma once

#include "service/TerminalText.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace tarvolin::service {

class OutputQueue;

/**
 * What the service said in its current run, or its last one: the newest lines, for the console and
 * for messages about the service. Its output comes from the reader's thread through a bounded queue
 * and is turned into lines here, in batches, at most every `batchInterval` and less often when those who follow take
 * long over a batch, so that a flood leaves the event loop free.
 */
class ServiceOutput final : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t maxLines = 10'000;
    static constexpr std::chrono::milliseconds batchInterval{100};

    explicit ServiceOutput(QObject* parent = nullptr);
    ~ServiceOutput() override;

    /// Forgets the last run's lines; the queue the new run's lines come through.
    std::shared_ptr<OutputQueue> beginRun();

    /// The lines taken so far, oldest first.
    const std::deque<ConsoleLine>& lines() const { return lines_; }
    /// Takes what has arrived at once, without waiting for the next batch.
    void takeArrived();
    /// The last `count` lines of standard error of the run, oldest first.
    QStringList lastErrorLines(int count);

Q_SIGNALS:
    /// The lines of a new run begin.
    void cleared();
    /// Lines were added at the end.
    void linesAdded(const std::vector<tarvolin::service::ConsoleLine>& lines);

private:
    void onArrived();

    std::shared_ptr<OutputQueue> queue_;
    TerminalText output_{Stream::Out};
    TerminalText errorOutput_{Stream::Err};
    std::deque<ConsoleLine> lines_;
    QTimer batch_;
    std::chrono::milliseconds interval_ = batchInterval;
};

} // namespace tarvolin::service
