/*
 * Passes log bytes from a giving thread to a writing thread through two buffers that trade places.
 * append() fills `pending_`, and run() swaps it for an empty one under the lock and writes it with
 * the lock released, so giving goes on during a slow write. `givenUp_` is the shared final state,
 * reached by failure or by end(); after it, further bytes are discarded and waiting threads are
 * let go.
 */
#include "service/LogWriter.h"

#include "service/ServiceLog.h"

#include <algorithm>

namespace tarvolin::service {

namespace {

// The most one write hands the file system: the log's rotation is checked between pieces.
constexpr qsizetype pieceSize = 256 * 1024;

} // namespace

// Without a writable log no thread starts, and append() and end() return at once.
LogWriter::LogWriter(std::unique_ptr<ServiceLog> log, std::function<void(const QString&)> failed, std::size_t capacity)
    : log_(std::move(log)), failed_(std::move(failed)), capacity_(capacity), givenUp_(!log_ || !log_->isWritable()) {
    pending_.reserve(capacity_);
    if (!givenUp_)
        thread_ = std::thread(&LogWriter::run, this);
}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    work_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void LogWriter::append(QByteArrayView bytes) {
    std::unique_lock lock(mutex_);
    while (!bytes.isEmpty() && !givenUp_) {
        room_.wait(lock, [this] { return pending_.size() < capacity_ || givenUp_; });
        if (givenUp_)
            return;
        const bool wasEmpty = pending_.empty();
        // With room for 256 KB, a gift of 300 KB goes in as 256 and, after the next swap, 44.
        const qsizetype taken = std::min(bytes.size(), qsizetype(capacity_ - pending_.size()));
        pending_.insert(pending_.end(), bytes.data(), bytes.data() + taken);
        bytes = bytes.sliced(taken);
        // The writer sleeps only while the buffer is empty, so later additions need no signal.
        if (wasEmpty)
            work_.notify_one();
    }
}

void LogWriter::end(const QString& how) {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return (pending_.empty() && !writing_) || givenUp_; });
    // The writer waits for work and holds nothing now: the log is this thread's until it is closed.
    if (!givenUp_)
        log_->end(how);
    givenUp_ = true;
    work_.notify_one();
}

void LogWriter::run() {
    std::vector<char> writing;
    writing.reserve(capacity_);
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return !pending_.empty() || stop_ || givenUp_; });
        // On stop, waiting bytes are written first; the next turn finds the buffer empty and
        // leaves.
        if (givenUp_ || pending_.empty())
            return;
        writing.swap(pending_);
        writing_ = true;
        lock.unlock();
        room_.notify_all();
        bool failed = false;
        for (qsizetype at = 0; at < qsizetype(writing.size()) && !failed; at += pieceSize) {
            log_->append(QByteArrayView(writing.data() + at, std::min(pieceSize, qsizetype(writing.size()) - at)));
            failed = !log_->isWritable();
        }
        writing.clear();
        if (failed && failed_)
            failed_(log_->problem());
        lock.lock();
        writing_ = false;
        if (failed) {
            givenUp_ = true;
            // Bytes that arrived during the failed write are discarded.
            pending_.clear();
        }
        room_.notify_all();
    }
}

} // namespace tarvolin::service
