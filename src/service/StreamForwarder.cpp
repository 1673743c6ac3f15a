/*
 * Bytes go from the caller into a ring buffer under a mutex, and one detached thread takes them
 * out and writes them to the descriptor with that mutex released. That thread starts at the first
 * offer, so a forwarder that is never used costs neither thread nor buffer. Flushing only watches
 * the buffered count shrink; it writes nothing itself. A write error other than an interruption or
 * a full stream ends the thread for good, and later offers are just counted as dropped.
 */
#include "service/StreamForwarder.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace tarvolin::service {

namespace {

StreamForwarder* standardForwarders[2] = {nullptr, nullptr};
std::mutex standardForwardersMutex;

StreamForwarder& standardForwarder(int fd) {
    std::lock_guard lock(standardForwardersMutex);
    StreamForwarder*& forwarder = standardForwarders[fd == STDOUT_FILENO ? 0 : 1];
    if (!forwarder)
        forwarder = new StreamForwarder(fd);
    return *forwarder;
}

} // namespace

StreamForwarder& StreamForwarder::standardOutput() {
    return standardForwarder(STDOUT_FILENO);
}

StreamForwarder& StreamForwarder::standardError() {
    return standardForwarder(STDERR_FILENO);
}

void StreamForwarder::flushStandardStreams(std::chrono::milliseconds limit) {
    std::lock_guard lock(standardForwardersMutex);
    for (StreamForwarder* forwarder : standardForwarders)
        if (forwarder)
            forwarder->flush(limit);
}

StreamForwarder::StreamForwarder(int fd, std::size_t capacity) : fd_(fd), capacity_(capacity) {}

void StreamForwarder::offer(QByteArrayView bytes) {
    std::lock_guard lock(mutex_);
    if (broken_) {
        dropped_ += std::uint64_t(bytes.size());
        return;
    }
    if (!started_) {
        started_ = true;
        ring_.reset(new char[capacity_]);
        std::thread(&StreamForwarder::run, this).detach();
    }
    // The free part may wrap round the end, hence two copies. With capacity 10, head 7 and size 2,
    // an offer of 4 puts one byte at index 9 and three at 0 to 2.
    const std::size_t taken = std::min(std::size_t(bytes.size()), capacity_ - size_);
    dropped_ += bytes.size() - taken;
    std::size_t tail = (head_ + size_) % capacity_;
    const std::size_t first = std::min(taken, capacity_ - tail);
    std::copy_n(bytes.data(), first, ring_.get() + tail);
    std::copy_n(bytes.data() + first, taken - first, ring_.get());
    const bool wasEmpty = size_ == 0;
    size_ += taken;
    // The writer sleeps only while the buffer is empty, so only the first bytes into an empty one
    // need to wake it.
    if (wasEmpty && taken > 0)
        wake_.notify_one();
}

void StreamForwarder::flush(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limit;
    constexpr std::chrono::milliseconds stalled{200}; // a stream that takes nothing for this long is full
    std::unique_lock lock(mutex_);
    while ((size_ > 0 || writing_) && !broken_) {
        const std::size_t before = size_;
        // Each wait ends at the stall time or the deadline, whichever is nearer; with a limit of
        // 1000 ms, a stuck stream is given up after about 200.
        const auto until = std::min(deadline, Clock::now() + stalled);
        written_.wait_until(lock, until);
        if (Clock::now() >= deadline || (size_ == before && Clock::now() >= until))
            return;
    }
}

bool StreamForwarder::started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

std::uint64_t StreamForwarder::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void StreamForwarder::run() {
    // A reader that went away must end the forwarding, not the launcher.
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return size_ > 0; });
        const std::size_t length = std::min(size_, capacity_ - head_);
        // These bytes stay counted in `size_` until the write returns, so `offer` cannot overwrite
        // them while the mutex is released.
        const char* data = ring_.get() + head_;
        writing_ = true;
        lock.unlock();
        const ssize_t written = ::write(fd_, data, length);
        // Saved at once, since taking the lock again may change errno.
        const int error = errno;
        lock.lock();
        writing_ = false;
        if (written > 0) {
            head_ = (head_ + std::size_t(written)) % capacity_;
            size_ -= std::size_t(written);
        } else if (written < 0 && error == EINTR) {
            continue;
        } else if (written < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
            // Someone made the stream non-blocking: wait for room rather than spin.
            lock.unlock();
            pollfd room{fd_, POLLOUT, 0};
            ::poll(&room, 1, 100);
            lock.lock();
            continue;
        } else {
            // Closed, broken or gone: nothing offered from now on can reach it.
            broken_ = true;
            // What was still buffered counts as dropped, and the zero size lets a waiting `flush`
            // return.
            dropped_ += size_;
            size_ = 0;
        }
        written_.notify_all();
        if (broken_)
            return;
    }
}

} // namespace tarvolin::service
