#include "service/ServiceOutput.h"

#include "service/OutputCapture.h"

#include <algorithm>
#include <climits>

namespace tarvolin::service {

namespace {

// How much output is turned into lines before those are kept.
constexpr qsizetype sliceBytes = 16 * 1024;

} // namespace

ServiceOutput::ServiceOutput(QObject* parent) : QObject(parent) {
    batch_.setSingleShot(true);
    connect(&batch_, &QTimer::timeout, this, &ServiceOutput::takeArrived);
}

ServiceOutput::~ServiceOutput() {
    if (queue_)
        queue_->setListener({});
}

std::shared_ptr<OutputQueue> ServiceOutput::beginRun() {
    if (queue_)
        queue_->setListener({}); // what the last run still says is for its log only
    queue_ = std::make_shared<OutputQueue>();
    // Called on the reader's thread: the batch is taken on this object's.
    queue_->setListener([this] { QMetaObject::invokeMethod(this, &ServiceOutput::onArrived, Qt::QueuedConnection); });
    lines_.clear();
    output_ = TerminalText(Stream::Out);
    errorOutput_ = TerminalText(Stream::Err);
    batch_.stop();
    Q_EMIT cleared();
    return queue_;
}

void ServiceOutput::onArrived() {
    if (!batch_.isActive())
        batch_.start(interval_);
}

void ServiceOutput::takeArrived() {
    batch_.stop();
    if (!queue_)
        return;
    std::uint64_t dropped = 0;
    std::vector<OutputQueue::Entry> entries = queue_->take(&dropped);
    std::vector<ConsoleLine> batch;
    // The new lines are kept as they are made and the oldest go at once, so that a flood never holds
    // much more than the lines kept: a megabyte of newlines alone is a million lines.
    std::size_t kept = 0;
    const auto keep = [&] {
        for (; kept < batch.size(); ++kept)
            lines_.push_back(batch[kept]);
        while (lines_.size() > maxLines)
            lines_.pop_front();
        if (batch.size() >= 2 * maxLines) {
            batch.erase(batch.begin(), batch.end() - qsizetype(maxLines));
            kept = batch.size();
        }
    };
    if (dropped > 0) // more came than could be shown
        batch.push_back(
            {Stream::Note, tr("(%n bytes not shown)", nullptr, int(std::min<std::uint64_t>(dropped, INT_MAX))), {}});
    for (OutputQueue::Entry& entry : entries) {
        TerminalText& text = entry.stream == Stream::Err ? errorOutput_ : output_;
        switch (entry.kind) {
        case OutputQueue::Entry::Kind::Note:
            batch.push_back({Stream::Note, entry.note, {}});
            break;
        case OutputQueue::Entry::Kind::End:
            text.finish(batch);
            break;
        case OutputQueue::Entry::Kind::Bytes: {
            // After a gap the bytes begin anywhere, perhaps inside a character or a sequence: they are
            // read afresh, after the note that says what is missing.
            if (entry.afterGap)
                text = TerminalText(entry.stream);
            const QByteArrayView bytes(entry.bytes);
            for (qsizetype at = 0; at < bytes.size(); at += sliceBytes) {
                text.feed(bytes.sliced(at, std::min(sliceBytes, bytes.size() - at)), batch);
                keep();
            }
            break;
        }
        }
        keep();
    }
    if (batch.empty())
        return;
    if (batch.size() > maxLines)
        batch.erase(batch.begin(), batch.end() - qsizetype(maxLines));
    QElapsedTimer spent;
    spent.start();
    Q_EMIT linesAdded(batch);
    // Whoever follows gets at most a quarter of the event loop's time.
    interval_ = std::max(batchInterval, std::chrono::milliseconds(spent.elapsed() * 4));
}

QStringList ServiceOutput::lastErrorLines(int count) {
    takeArrived();
    QStringList found;
    for (auto it = lines_.rbegin(); it != lines_.rend() && found.size() < count; ++it)
        if (it->stream == Stream::Err)
            found.prepend(it->text);
    return found;
}

} // namespace tarvolin::service
