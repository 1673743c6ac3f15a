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
    // The new lines are kept as they are made, a slice at a time, and the oldest go at once: a flood
    // never holds more lines than are kept (a megabyte of newlines alone is a million lines), and
    // what those who follow get is the newest of the kept lines.
    std::vector<ConsoleLine> made;
    std::size_t added = 0;
    const auto keep = [&] {
        for (ConsoleLine& line : made)
            lines_.push_back(std::move(line));
        added += made.size();
        made.clear();
        while (lines_.size() > maxLines)
            lines_.pop_front();
    };
    if (dropped > 0) // more came than could be shown
        made.push_back(
            {Stream::Note, tr("(%n bytes not shown)", nullptr, int(std::min<std::uint64_t>(dropped, INT_MAX))), {}});
    for (OutputQueue::Entry& entry : entries) {
        TerminalText& text = entry.stream == Stream::Err ? errorOutput_ : output_;
        switch (entry.kind) {
        case OutputQueue::Entry::Kind::Note:
            made.push_back({Stream::Note, entry.note, {}});
            break;
        case OutputQueue::Entry::Kind::End:
            text.finish(made);
            break;
        case OutputQueue::Entry::Kind::Bytes: {
            // After a gap the bytes begin anywhere, perhaps inside a character or a sequence: they are
            // read afresh, after the note that says what is missing.
            if (entry.afterGap)
                text = TerminalText(entry.stream);
            const QByteArrayView bytes(entry.bytes);
            for (qsizetype at = 0; at < bytes.size(); at += sliceBytes) {
                text.feed(bytes.sliced(at, std::min(sliceBytes, bytes.size() - at)), made);
                keep();
            }
            break;
        }
        }
        keep();
    }
    if (added == 0)
        return;
    const std::vector<ConsoleLine> batch(lines_.end() - qsizetype(std::min(added, lines_.size())), lines_.end());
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
