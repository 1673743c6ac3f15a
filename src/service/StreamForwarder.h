#pragma once

#include <QByteArrayView>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvolin::service {

/**
 * Passes bytes on to one of the launcher's own streams without ever making the giver wait. A thread
 * of its own writes them in order; when that stream is slow or full (a pipe nobody reads), what does
 * not fit in its buffer is dropped and counted, and once the stream is broken or closed everything
 * is. The launcher's standard output and error have one forwarder each for the whole run.
 */
class StreamForwarder final {
public:
    static constexpr std::size_t defaultCapacity = 1024 * 1024;

    /// The forwarders of the launcher's standard output and standard error.
    static StreamForwarder& standardOutput();
    static StreamForwarder& standardError();

    /// Lets the launcher's streams take what they were offered, within `limit` each; at the end of a run.
    static void flushStandardStreams(std::chrono::milliseconds limit);

    explicit StreamForwarder(int fd, std::size_t capacity = defaultCapacity);
    StreamForwarder(const StreamForwarder&) = delete;
    StreamForwarder& operator=(const StreamForwarder&) = delete;

    /// Takes what fits of the bytes for writing; returns at once.
    void offer(QByteArrayView bytes);
    /// Waits until everything offered is written, as long as the stream keeps taking bytes and at
    /// most `limit` in all.
    void flush(std::chrono::milliseconds limit);
    /// Whether anything was offered yet.
    bool started() const;
    /// Bytes dropped so far.
    std::uint64_t dropped() const;

private:
    ~StreamForwarder() = delete; // its thread may be blocked in a write for ever: it lives as long as the process
    void run();

    const int fd_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable written_;
    const std::size_t capacity_;
    std::unique_ptr<char[]> ring_; // made on first use, and only touched as far as it is used
    std::size_t head_ = 0;         // where the next byte to write is
    std::size_t size_ = 0;
    bool started_ = false;
    bool writing_ = false;
    bool broken_ = false;
    std::uint64_t dropped_ = 0;
};

} // namespace tarvolin::service
