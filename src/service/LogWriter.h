#pragma once

#include <QByteArrayView>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolin::service {

class ServiceLog;

/**
 * Writes a begun log on a thread of its own, so that the reader passes the service's output on
 * while the file system takes the last of it. The bytes wait in a buffer of `capacity` bytes and
 * are written in large pieces; when the file system falls that far behind, the giver waits for
 * room: nothing is ever dropped from the log. The listener is told, on the writer's thread, once
 * the log can no longer be written.
 */
class LogWriter final {
public:
    static constexpr std::size_t defaultCapacity = 256 * 1024;

    LogWriter(std::unique_ptr<ServiceLog> log, std::function<void(const QString& problem)> failed,
              std::size_t capacity = defaultCapacity);
    /// Writes what is still waiting, then stops.
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    /// Takes the bytes for the log; waits only while the buffer is full.
    void append(QByteArrayView bytes);
    /// Writes what is waiting, then the line of the end, and closes the log.
    void end(const QString& how);

private:
    void run();

    std::unique_ptr<ServiceLog> log_;
    const std::function<void(const QString&)> failed_;
    const std::size_t capacity_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable room_;
    std::vector<char> pending_; // filled by the giver, swapped out whole by the writer
    bool writing_ = false;
    bool givenUp_ = false;
    bool stop_ = false;
    std::thread thread_; // last: it starts once everything above is ready
};

} // namespace tarvolin::service
