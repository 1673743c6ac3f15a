#include "service/ServiceLog.h"
#include "core/Bidi.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvolin::service {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes each missing folder of the path, as the user's own alone.
void makeFolders(const QByteArray& path) {
    for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    ::mkdir(path.constData(), 0700);
}

} // namespace

/// Closes descriptors on a thread of its own. Closing the last reference to a file whose name is
/// gone makes the kernel free the file's cached pages there and then, which for ten megabytes takes
/// longer than writing them did.
class ServiceLog::Releaser final {
public:
    Releaser() : thread_(&Releaser::run, this) {}
    ~Releaser() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }
    Releaser(const Releaser&) = delete;
    Releaser& operator=(const Releaser&) = delete;

    void release(int fd) {
        {
            std::lock_guard lock(mutex_);
            // A releaser that falls behind slows the writer down rather than let files pile up.
            if (fds_.size() < maxWaiting) {
                fds_.push_back(fd);
                fd = -1;
            }
        }
        if (fd >= 0)
            ::close(fd);
        else
            work_.notify_one();
    }

private:
    static constexpr std::size_t maxWaiting = 4;

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return !fds_.empty() || stop_; });
            std::vector<int> closing;
            closing.swap(fds_);
            lock.unlock();
            for (int fd : closing)
                ::close(fd);
            lock.lock();
            if (stop_ && fds_.empty())
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::vector<int> fds_;
    bool stop_ = false;
    std::thread thread_; // last: it starts once everything above is ready
};

QString ServiceLog::defaultFolder() {
#ifdef Q_OS_MACOS
    return QDir::homePath() + QStringLiteral("/Library/Logs/Tarvolin Launcher");
#else
    // A relative XDG_STATE_HOME is to be ignored, as the base directory rules say.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/tarvolin-launcher");
#endif
}

ServiceLog::ServiceLog(QString folder, std::int64_t rotateSize) : folder_(std::move(folder)), rotateSize_(rotateSize) {}

ServiceLog::~ServiceLog() {
    if (file_ >= 0)
        ::close(file_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

QString ServiceLog::path() const {
    return folder_ + u'/' + QLatin1String(fileName);
}

bool ServiceLog::begin(const QString& command) {
    const QByteArray folder = QFile::encodeName(folder_);
    makeFolders(folder);
    // The folder itself is not followed either: a link planted there could lead anywhere.
    folderFd_ = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd_ < 0) {
        const int error = errno;
        fail(QCoreApplication::translate("tarvolin::service::ServiceLog", "The folder %1 cannot be opened: %2")
                 .arg(leftToRight(folder_), systemError(error)));
        return false;
    }
    struct stat info {};
    if (::fstat(folderFd_, &info) != 0 || info.st_uid != ::geteuid()) {
        fail(QCoreApplication::translate("tarvolin::service::ServiceLog", "The folder %1 belongs to another user")
                 .arg(leftToRight(folder_)));
        return false;
    }
    if ((info.st_mode & 077) != 0)
        ::fchmod(folderFd_, 0700); // what the service writes is for its user alone
    if (!open())
        return false;
    if (size_ >= rotateSize_ && !rotate())
        return false;
    writeStamped(startedNote(command));
    return isWritable();
}

bool ServiceLog::open() {
    // Not blocking: a FIFO planted in its place must not hold up the open. Only a regular file of
    // ours is written.
    file_ = ::openat(folderFd_, fileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (file_ < 0) {
        const int error = errno;
        fail(error == ELOOP ? QCoreApplication::translate("tarvolin::service::ServiceLog", "%1 is a symbolic link")
                                  .arg(leftToRight(path()))
                            : QCoreApplication::translate("tarvolin::service::ServiceLog", "%1 cannot be opened: %2")
                                  .arg(leftToRight(path()), systemError(error)));
        return false;
    }
    struct stat info {};
    if (::fstat(file_, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        fail(QCoreApplication::translate("tarvolin::service::ServiceLog", "%1 is not a file of yours")
                 .arg(leftToRight(path())));
        return false;
    }
    ::fcntl(file_, F_SETFL, ::fcntl(file_, F_GETFL) & ~O_NONBLOCK);
    size_ = info.st_size;
    char last = '\n';
    endsWithNewline_ = size_ == 0 || ::pread(file_, &last, 1, size_ - 1) != 1 || last == '\n';
    return true;
}

bool ServiceLog::rotate() {
    int dropped = -1;
#ifdef O_PATH
    // The earlier file the rename drops is held by a descriptor that opens nothing (a FIFO or a
    // device there is not opened, a link not followed) and let go of on the releaser's thread, so
    // that freeing it never holds up the output.
    dropped = ::openat(folderFd_, previousFileName, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
    const bool renamed = ::renameat(folderFd_, fileName, folderFd_, previousFileName) == 0;
    const int error = errno;
    if (dropped >= 0) {
        if (!releaser_)
            releaser_ = std::make_unique<Releaser>();
        releaser_->release(dropped);
    }
    if (!renamed) {
        fail(QCoreApplication::translate("tarvolin::service::ServiceLog", "%1 cannot be renamed to %2: %3")
                 .arg(leftToRight(path()), leftToRight(QLatin1String(previousFileName)), systemError(error)));
        return false;
    }
    ::close(file_);
    file_ = -1;
    return open();
}

void ServiceLog::append(QByteArrayView bytes) {
    if (file_ < 0 || bytes.isEmpty())
        return;
    if (size_ > 0 && size_ + bytes.size() > rotateSize_ && !rotate())
        return;
    if (write(bytes))
        endsWithNewline_ = bytes.back() == '\n';
}

void ServiceLog::end(const QString& how) {
    if (file_ < 0)
        return;
    if (!endsWithNewline_)
        write("\n"); // the line of the end is a line of its own
    writeStamped(how);
    ::close(file_);
    file_ = -1;
}

bool ServiceLog::write(QByteArrayView bytes) {
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(file_, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : ENOSPC;
            fail(QCoreApplication::translate("tarvolin::service::ServiceLog", "%1 cannot be written: %2")
                     .arg(leftToRight(path()), systemError(error)));
            return false;
        }
        data += written;
        left -= written;
        size_ += written;
    }
    return true;
}

void ServiceLog::writeStamped(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u' ' +
                          now.toOffsetFromUtc(now.offsetFromUtc()).toString(QStringLiteral("t"));
    const QByteArray line = (QStringLiteral("-- Tarvolin Launcher, ") + stamp + QStringLiteral(": ") + text).toUtf8();
    if (write(line + '\n'))
        endsWithNewline_ = true;
}

QString ServiceLog::startedNote(const QString& command) {
    //: The line that opens a run of the service in its log and console; %1 is the command.
    return QCoreApplication::translate("tarvolin::service::ServiceLog", "started %1").arg(command);
}

void ServiceLog::fail(const QString& problem) {
    if (problem_.isEmpty())
        problem_ = problem;
    if (file_ >= 0)
        ::close(file_);
    file_ = -1;
}

} // namespace tarvolin::service
