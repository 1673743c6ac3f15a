#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <memory>

namespace tarvolin::service {

/**
 * The file each run's output is appended to, in a folder of the user's own. It is opened without
 * following a symbolic link, both the folder and the file, and only a regular file is written. Past
 * its size limit the file becomes `service.log.1` (one earlier file is kept) and a new one begins.
 * A log that cannot be written is given up for the rest of the run; the service runs on regardless.
 * Not thread-safe: one thread writes at a time.
 */
class ServiceLog final {
public:
    static constexpr std::int64_t defaultRotateSize = 10 * 1024 * 1024;
    static constexpr const char* fileName = "service.log";
    static constexpr const char* previousFileName = "service.log.1";

    /// Where the log lives: $XDG_STATE_HOME/tarvolin-launcher (normally ~/.local/state/...) on Linux,
    /// ~/Library/Logs/Tarvolin Launcher on macOS.
    static QString defaultFolder();

    explicit ServiceLog(QString folder = defaultFolder(), std::int64_t rotateSize = defaultRotateSize);
    ~ServiceLog();
    ServiceLog(const ServiceLog&) = delete;
    ServiceLog& operator=(const ServiceLog&) = delete;

    QString folder() const { return folder_; }
    QString path() const;

    /// Opens the log (making its folder if needed) and writes the line of a start; false when the log
    /// cannot be written this run, and then `problem` says why.
    bool begin(const QString& command);
    /// Appends the service's bytes as they are.
    void append(QByteArrayView bytes);
    /// Writes the line of an end and closes the log.
    void end(const QString& how);

    bool isWritable() const { return file_ >= 0; }
    /// Why the log is not being written, once that has happened.
    QString problem() const { return problem_; }
    /// The note that begins a run, in the log and in the console: "started <command>".
    static QString startedNote(const QString& command);

private:
    class Releaser;

    bool open();
    bool rotate();
    bool write(QByteArrayView bytes);
    void fail(const QString& problem);
    void writeStamped(const QString& text);

    const QString folder_;
    const std::int64_t rotateSize_;
    int folderFd_ = -1;
    int file_ = -1;
    std::int64_t size_ = 0;
    bool endsWithNewline_ = true;
    QString problem_;
    std::unique_ptr<Releaser> releaser_; // made at the first rotation
};

} // namespace tarvolin::service
