#pragma once

#include "service/TerminalText.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolin::service {

class LogWriter;
class ServiceLog;
class StreamForwarder;

/**
 * What one run says, on its way from the reader's thread to the window's: the bytes of both
 * streams in the order they were read, and the launcher's notes. The bytes are turned into lines
 * only when they are taken, and only the newest `maxBytes` wait: under a flood, output that the
 * console could not keep anyway is dropped unread, and counted. The listener is called (on the
 * reader's thread) when something arrives in an empty queue.
 */
class OutputQueue final {
public:
    static constexpr qsizetype maxBytes = 1024 * 1024;

    struct Entry {
        enum class Kind { Bytes, Note, End };
        Kind kind = Kind::Bytes;
        Stream stream = Stream::Out;
        QByteArray bytes;      ///< Bytes
        QString note;          ///< Note
        bool afterGap = false; ///< Bytes: what came before them in their stream was dropped
    };

    void push(Stream stream, QByteArrayView bytes);
    void pushNote(const QString& note);
    /// The stream has ended: its unfinished last line is shown as it stands.
    void pushEnd(Stream stream);
    /// Everything queued, oldest first, and how many bytes were dropped since the last take.
    std::vector<Entry> take(std::uint64_t* dropped = nullptr);
    /// Replaces the listener; nothing calls the old one after this returns.
    void setListener(std::function<void()> listener);

private:
    void append(Entry entry);

    std::mutex mutex_;
    std::deque<Entry> entries_;
    qsizetype bytes_ = 0;
    std::uint64_t dropped_ = 0;
    std::function<void()> listener_;
};

/**
 * Reads the service's standard output and standard error on a thread of its own, so that the
 * service never waits on the launcher: every byte goes on, as it came, to the launcher's own stream
 * of the same name, to the log (written on a thread of its own) and to the queue. The read ends belong
 * to it.
 */
class OutputCapture final {
public:
    struct Targets {
        std::shared_ptr<OutputQueue> queue; ///< may be empty
        std::unique_ptr<ServiceLog> log;    ///< begun; may be empty
        StreamForwarder* output = nullptr;  ///< may be empty
        StreamForwarder* errorOutput = nullptr;
    };

    /// How long output is still read after the service's end, from what it left behind.
    static constexpr std::chrono::seconds defaultLinger{20};

    OutputCapture(int outputFd, int errorFd, Targets targets,
                  std::chrono::milliseconds linger = std::chrono::milliseconds(defaultLinger));
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    /// The service has ended: what it wrote until now is read, then the log's end line is written
    /// and `how` is queued as a note. Returns once that is done, or after a short while at most.
    void serviceEnded(const QString& how);

private:
    enum class Read { Data, Empty, Closed };

    void run();
    Read readOnce(int index);
    void drainAvailable();
    void closeStream(int index);
    void writeEnd(const QString& how);
    void wakeThread();

    int fds_[2];
    int wakePipe_[2] = {-1, -1};
    Targets targets_;
    std::unique_ptr<LogWriter> log_;
    const std::chrono::milliseconds linger_;
    std::vector<char> buffer_;

    std::mutex mutex_;
    std::condition_variable ended_;
    QString endHow_;
    bool endRequested_ = false;
    bool endWritten_ = false;
    bool stopRequested_ = false;
    std::thread thread_; // last: it starts once everything above is ready
};

} // namespace tarvolin::service
