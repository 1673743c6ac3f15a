/*
 * Moves a service's output from its two pipes to the launcher's streams, the log and a bounded
 * queue, on one reader thread. run() sleeps in poll() until a pipe or the wake pipe has something;
 * other threads set a flag under the mutex and then write a wake byte. At the service's end the
 * reader drains the pipes, writes the end line, and goes on listening for the linger time or until
 * both pipes close. The destructor stops and joins the reader before it releases the log writer
 * and the descriptors the reader uses.
 */
#include "service/OutputCapture.h"

#include "service/LogWriter.h"
#include "service/ServiceLog.h"
#include "service/StreamForwarder.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace tarvolin::service {

namespace {

using Clock = std::chrono::steady_clock;

// The size of the read buffer, and also what drainAvailable() counts for each successful read.
constexpr std::size_t chunkSize = 256 * 1024;
#ifdef F_SETPIPE_SZ
// What the service may write ahead of the reader: a larger pipe than the usual 64 KB lets both read
// and write in larger pieces, with fewer wake-ups. The kernel takes the pages only as they are used.
constexpr int pipeSize = 1024 * 1024;
#endif
// What a drain reads at most before it lets the end line out: a flood must not hold it up for ever.
constexpr std::size_t drainLimit = 16 * 1024 * 1024;
// How long the end of a run waits for the reader at most.
constexpr std::chrono::milliseconds endWait{500};

void note(const std::shared_ptr<OutputQueue>& queue, const QString& text) {
    if (queue)
        queue->pushNote(text);
}

} // namespace

void OutputQueue::push(Stream stream, QByteArrayView bytes) {
    if (bytes.isEmpty())
        return;
    std::lock_guard lock(mutex_);
    const bool wasEmpty = entries_.empty();
    // Small reads are joined into one entry until it reaches 64 KB, so a trickle of output does
    // not become a long list. An entry of the other stream or a note in between starts a new one,
    // which keeps the order.
    if (!entries_.empty() && entries_.back().kind == Entry::Kind::Bytes && entries_.back().stream == stream &&
        entries_.back().bytes.size() < 64 * 1024)
        entries_.back().bytes.append(bytes);
    else
        entries_.push_back({Entry::Kind::Bytes, stream, bytes.toByteArray(), {}, false});
    bytes_ += bytes.size();
    // The oldest bytes make room: whole pieces, and the front of the last one needed. Notes stay.
    for (auto it = entries_.begin(); bytes_ > maxBytes && it != entries_.end();) {
        if (it->kind != Entry::Kind::Bytes) {
            ++it;
            continue;
        }
        // `bytes_` is the sum of all byte entries. Say it reaches 1,100,000 against the limit of
        // 1,048,576: the excess is 51,424. An oldest piece of 40,000 goes whole, and the next
        // loses its first 11,424 bytes.
        const qsizetype excess = bytes_ - maxBytes;
        const Stream gapIn = it->stream;
        if (it->bytes.size() <= excess) {
            bytes_ -= it->bytes.size();
            dropped_ += std::uint64_t(it->bytes.size());
            it = entries_.erase(it);
            // The gap is marked on the next waiting piece of the same stream; the other stream has
            // lost nothing here.
            for (auto later = it; later != entries_.end(); ++later)
                if (later->kind == Entry::Kind::Bytes && later->stream == gapIn) {
                    later->afterGap = true;
                    break;
                }
        } else {
            it->bytes.remove(0, excess);
            it->afterGap = true;
            bytes_ -= excess;
            dropped_ += std::uint64_t(excess);
        }
    }
    // Called with the mutex held, which is how setListener() can promise that the old listener is
    // done. A listener must therefore not call back into the queue, only arrange for take() to run
    // later.
    if (wasEmpty && listener_)
        listener_();
}

void OutputQueue::pushNote(const QString& text) {
    append({Entry::Kind::Note, Stream::Note, {}, text, false});
}

void OutputQueue::pushEnd(Stream stream) {
    append({Entry::Kind::End, stream, {}, {}, false});
}

void OutputQueue::append(Entry entry) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = entries_.empty();
    entries_.push_back(std::move(entry));
    if (wasEmpty && listener_)
        listener_();
}

// Takes everything, so the next arrival finds the queue empty and calls the listener again. The
// count of dropped bytes starts anew even when the caller does not ask for it.
std::vector<OutputQueue::Entry> OutputQueue::take(std::uint64_t* dropped) {
    std::lock_guard lock(mutex_);
    std::vector<Entry> taken(std::make_move_iterator(entries_.begin()), std::make_move_iterator(entries_.end()));
    entries_.clear();
    bytes_ = 0;
    if (dropped)
        *dropped = dropped_;
    dropped_ = 0;
    return taken;
}

// Entries already waiting do not trigger the new listener; it hears of the next arrival in an
// empty queue.
void OutputQueue::setListener(std::function<void()> listener) {
    std::lock_guard lock(mutex_);
    listener_ = std::move(listener);
}

OutputCapture::OutputCapture(int outputFd, int errorFd, Targets targets, std::chrono::milliseconds linger)
    : fds_{outputFd, errorFd}, targets_(std::move(targets)), linger_(linger), buffer_(chunkSize) {
    // Reads must not block: drainAvailable() reads on until the pipe reports that it is empty.
    for (int fd : fds_) {
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#ifdef F_SETPIPE_SZ
        ::fcntl(fd, F_SETPIPE_SZ, pipeSize); // past the system's limit it stays as it is
#endif
    }
    if (::pipe(wakePipe_) == 0) {
        // Non-blocking at both ends: a full pipe cannot hold up wakeThread(), and the reader can
        // empty it without getting stuck.
        for (int fd : wakePipe_) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    if (targets_.log && !targets_.log->isWritable())
        note(targets_.queue,
             QCoreApplication::translate("tarvolin::service::OutputCapture", "%1; this run is not logged.")
                 .arg(targets_.log->problem()));
    else if (targets_.log)
        log_ = std::make_unique<LogWriter>(std::move(targets_.log), [queue = targets_.queue](const QString& problem) {
            // Runs on the log writer's thread. The lambda holds its own share of the queue.
            note(queue, QCoreApplication::translate("tarvolin::service::OutputCapture",
                                                    "%1; the rest of this run is not logged.")
                            .arg(problem));
        });
    // Started last, as run() uses the descriptors, the wake pipe and `log_` without a lock.
    thread_ = std::thread(&OutputCapture::run, this);
}

OutputCapture::~OutputCapture() {
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wakeThread();
    thread_.join();
    log_.reset(); // what is still waiting reaches the file first
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

// Only the first call counts. If the wait runs out, the reader still writes the end line later.
void OutputCapture::serviceEnded(const QString& how) {
    std::unique_lock lock(mutex_);
    if (endRequested_)
        return;
    endRequested_ = true;
    endHow_ = how;
    lock.unlock();
    wakeThread();
    lock.lock();
    ended_.wait_for(lock, endWait, [this] { return endWritten_; });
}

void OutputCapture::wakeThread() {
    const char byte = 1;
    // A failed write on a full pipe does no harm: the unread bytes already wake the reader.
    [[maybe_unused]] const ssize_t written = ::write(wakePipe_[1], &byte, 1);
}

void OutputCapture::run() {
    std::optional<Clock::time_point> lingerUntil;
    for (;;) {
        bool end = false;
        bool stop = false;
        QString how;
        {
            // The requests are copied and the lock released, because writeEnd() takes the same
            // mutex.
            std::lock_guard lock(mutex_);
            end = endRequested_ && !endWritten_;
            stop = stopRequested_;
            how = endHow_;
        }
        if (end) {
            // Drained before the end line, so that what the service wrote last stands above it in
            // the log.
            drainAvailable();
            writeEnd(how);
            lingerUntil = Clock::now() + linger_;
        }
        if (stop) {
            drainAvailable();
            return;
        }
        // Afterwards both descriptors are -1, which poll() ignores, and the thread sleeps on the
        // wake pipe until it is stopped.
        if (lingerUntil && ((fds_[0] < 0 && fds_[1] < 0) || Clock::now() >= *lingerUntil)) {
            // Whatever still holds the pipes after the service's end is not listened to any more.
            closeStream(0);
            closeStream(1);
        }

        pollfd watched[3] = {{fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        int timeout = -1;
        // Rounded up, so that 0.4 ms left becomes a wait of 1 ms and not a string of waits of 0.
        if (lingerUntil && (fds_[0] >= 0 || fds_[1] >= 0))
            timeout = int(std::chrono::ceil<std::chrono::milliseconds>(*lingerUntil - Clock::now()).count());
        const int ready = ::poll(watched, 3, std::max(timeout, timeout < 0 ? -1 : 0));
        if (ready < 0 && errno != EINTR)
            return;
        if (watched[2].revents != 0) {
            char bytes[64];
            // Emptied fully, or poll() would return at once every time. Flags are set before the
            // byte is written, so the next turn sees the request.
            while (::read(wakePipe_[0], bytes, sizeof bytes) > 0) {
            }
        }
        for (int index : {0, 1})
            if (fds_[index] >= 0 && watched[index].revents != 0)
                readOnce(index);
    }
}

OutputCapture::Read OutputCapture::readOnce(int index) {
    const ssize_t got = ::read(fds_[index], buffer_.data(), buffer_.size());
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return Read::Empty;
    // Zero means every writer has closed the pipe; any other error ends the stream in the same
    // way.
    if (got <= 0) {
        closeStream(index);
        return Read::Closed;
    }
    const QByteArrayView bytes(buffer_.data(), got);
    if (StreamForwarder* forwarder = index == 0 ? targets_.output : targets_.errorOutput)
        forwarder->offer(bytes);
    // May wait while the log's buffer is full. After the end line the writer discards bytes, so
    // lingering output reaches the streams and the queue but not the log.
    if (log_)
        log_->append(bytes);
    if (targets_.queue)
        targets_.queue->push(index == 0 ? Stream::Out : Stream::Err, bytes);
    return Read::Data;
}

void OutputCapture::drainAvailable() {
    std::size_t read = 0;
    bool more = true;
    while (more && read < drainLimit) {
        more = false;
        for (int index : {0, 1}) {
            if (fds_[index] >= 0 && readOnce(index) == Read::Data) {
                more = true;
                // Counts a full chunk however little came, so the limit of 16 MB amounts to about
                // 64 reads.
                read += chunkSize;
            }
        }
    }
}

void OutputCapture::closeStream(int index) {
    if (fds_[index] < 0)
        return;
    ::close(fds_[index]);
    // Marks the stream closed, so that neither the loop nor the destructor uses the number again.
    fds_[index] = -1;
    if (targets_.queue)
        targets_.queue->pushEnd(index == 0 ? Stream::Out : Stream::Err);
}

void OutputCapture::writeEnd(const QString& how) {
    // A stream may get more than one End entry: here, and when its pipe closes before or after.
    if (targets_.queue) // an unfinished last line is shown before the end
        for (const Stream stream : {Stream::Out, Stream::Err})
            targets_.queue->pushEnd(stream);
    if (log_)
        log_->end(how);
    note(targets_.queue, how);
    std::lock_guard lock(mutex_);
    // Set last, so serviceEnded() is released only once the log is closed and the note queued.
    endWritten_ = true;
    ended_.notify_all();
}

} // namespace tarvolin::service
