// One launcher per user without a session bus, with whatever sits at the paths of its lock and its
// socket: a second start, a process of its own, reaches the first whenever the first can be reached,
// and nothing there makes two launchers or none.
#include "app/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace tarvolin {
namespace {

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

/// Runs a second launcher's single-instance step while this process's event loop answers it.
/// The loop asks for the state: the end may be noticed inside processEvents, after which
/// waitForFinished answers false for good.
QString runProbe() {
    QProcess probe;
    probe.start(QStringLiteral(SINGLE_INSTANCE_PROBE), {});
    const QDeadlineTimer deadline(30000);
    while (probe.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        probe.waitForFinished(10);
        QCoreApplication::processEvents();
    }
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return QStringLiteral("probe did not end");
    }
    QCoreApplication::processEvents();
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

/// A socket file with nobody listening, as a launcher that died leaves it.
bool leaveDeadSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = local(path);
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(descriptor);
    return bound;
}

bool makeUnchangeable(const QString& path, bool on) {
#if defined(Q_OS_MACOS)
    return QProcess::execute(QStringLiteral("chflags"), {QLatin1String(on ? "uchg" : "nouchg"), path}) == 0;
#else
    return QProcess::execute(QStringLiteral("chattr"), {QLatin1String(on ? "+i" : "-i"), path}) == 0;
#endif
}

enum class Place {
    Nothing,
    LeftByADeadLauncher,  ///< a lock file with a dead process's id and a socket nobody listens on
    FolderAtTheLock,      ///< a folder where the lock file goes
    UnchangeableLock,     ///< a lock file left behind that cannot be written or removed
    LinkAtTheLock,        ///< a symbolic link where the lock file goes
    FolderAtTheSocket,    ///< a folder where the socket goes
    FoldersAtBothSockets, ///< nowhere to listen: the second is told, the first runs on
    LinksAtBothLocks,     ///< nothing to lock: a running launcher is still asked
};

struct Case {
    const char* name;
    Place place;
    const char* second; ///< what a second start prints while the first runs
};

const Case cases[] = {
    {"Nothing", Place::Nothing, "second answered"},
    {"LeftByADeadLauncher", Place::LeftByADeadLauncher, "second answered"},
    {"FolderAtTheLock", Place::FolderAtTheLock, "second answered"},
    {"UnchangeableLock", Place::UnchangeableLock, "second answered"},
    {"LinkAtTheLock", Place::LinkAtTheLock, "second answered"},
    {"FolderAtTheSocket", Place::FolderAtTheSocket, "second answered"},
    {"FoldersAtBothSockets", Place::FoldersAtBothSockets, "second unanswered"},
    {"LinksAtBothLocks", Place::LinksAtBothLocks, "second answered"},
};

// The private folder is this test's own: XDG_RUNTIME_DIR on Linux, TMPDIR (its parent) on macOS.
class SingleInstanceWithoutBus : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.isValid());
        folder = scratch.filePath(QStringLiteral("runtime"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chmod(local(folder).constData(), 0700), 0);
        qputenv("XDG_RUNTIME_DIR", local(folder));
        qputenv("TMPDIR", local(folder));
        ASSERT_FALSE(SingleInstance::lockFilePath().isEmpty());
    }
    void TearDown() override {
        if (unchangeable)
            makeUnchangeable(SingleInstance::lockFilePath(), false);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemporary);
    }

    // Short: a socket's path has room for about a hundred bytes, and macOS's own temporary folder is long.
    QTemporaryDir scratch{QStringLiteral("/tmp/tl-XXXXXX")};
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    QString folder;
    bool unchangeable = false;
};

TEST_P(SingleInstanceWithoutBus, ASecondStartReachesTheFirstWhateverSitsAtThePaths) {
    const Case& c = GetParam();
    const QStringList locks = SingleInstance::lockFilePaths();
    const QStringList sockets = SingleInstance::socketPaths();
    ASSERT_EQ(locks.size(), 2);
    ASSERT_EQ(sockets.size(), 2);
    switch (c.place) {
    case Place::Nothing:
        break;
    case Place::LeftByADeadLauncher: {
        QFile lock(locks[0]);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("999999\nTarvolinLauncher\n");
        lock.close();
        ASSERT_TRUE(leaveDeadSocket(sockets[0]));
        break;
    }
    case Place::FolderAtTheLock:
        ASSERT_TRUE(QDir().mkpath(locks[0]));
        break;
    case Place::UnchangeableLock: {
        QFile lock(locks[0]);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write("999999\n");
        lock.close();
        if (!makeUnchangeable(locks[0], true))
            GTEST_SKIP() << "this file system or user cannot make a file unchangeable";
        unchangeable = true;
        break;
    }
    case Place::LinkAtTheLock:
        ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/elsewhere"), locks[0]));
        break;
    case Place::FolderAtTheSocket:
        ASSERT_TRUE(QDir().mkpath(sockets[0]));
        break;
    case Place::FoldersAtBothSockets:
        ASSERT_TRUE(QDir().mkpath(sockets[0]));
        ASSERT_TRUE(QDir().mkpath(sockets[1]));
        break;
    case Place::LinksAtBothLocks:
        ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/elsewhere"), locks[0]));
        ASSERT_TRUE(QFile::link(QStringLiteral("/nonexistent/elsewhere"), locks[1]));
        break;
    }
    const bool lockable = c.place != Place::LinksAtBothLocks;

    // Alone on the machine, a launcher runs, whatever sits there.
    EXPECT_EQ(runProbe(), QLatin1String(lockable ? "first" : "alone"));

    SingleInstance first(SingleInstance::Means::LockOnly);
    int asked = 0;
    QObject::connect(&first, &SingleInstance::preferencesRequested, [&asked] { ++asked; });
    ASSERT_EQ(first.claim(), lockable ? SingleInstance::Role::First : SingleInstance::Role::Alone);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(runProbe(), QLatin1String(c.second));
    for (int i = 0; i < 20 && asked < (c.place == Place::FoldersAtBothSockets ? 0 : 2); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(asked, c.place == Place::FoldersAtBothSockets ? 0 : 2);
    if (c.place == Place::FolderAtTheLock)
        EXPECT_TRUE(QFileInfo(locks[0]).isDir()); // left as it was
}

INSTANTIATE_TEST_SUITE_P(Places, SingleInstanceWithoutBus, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lock goes with its process however that ends; the next launcher is first at once.
TEST_F(SingleInstanceWithoutBus, TheLockEndsWithItsLauncher) {
    {
        SingleInstance first(SingleInstance::Means::LockOnly);
        ASSERT_EQ(first.claim(), SingleInstance::Role::First);
        EXPECT_EQ(runProbe(), QLatin1String("second answered"));
    }
    EXPECT_EQ(runProbe(), QLatin1String("first"));
    EXPECT_FALSE(QFileInfo::exists(SingleInstance::socketPath()));
}

// Where the files are: the XDG runtime folder on Linux; on macOS a folder of the user's own in the
// per-user temporary folder, never the top of ~/Library/Application Support.
TEST_F(SingleInstanceWithoutBus, TheFilesLieInAPrivateFolderOfTheirOwn) {
    const QString lock = SingleInstance::lockFilePath();
#if defined(Q_OS_MACOS)
    const QString own = QFileInfo(lock).path();
    EXPECT_TRUE(own.startsWith(folder)) << own.toStdString();
    EXPECT_FALSE(lock.contains(QLatin1String("Application Support")));
    struct stat status {};
    ASSERT_EQ(::lstat(local(own).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, mode_t(0700));
    EXPECT_EQ(status.st_uid, ::geteuid());
#else
    EXPECT_EQ(lock, folder + QStringLiteral("/tarvolin-launcher.lock"));
    EXPECT_EQ(SingleInstance::socketPath(), folder + QStringLiteral("/tarvolin-launcher.socket"));
#endif
}

} // namespace
} // namespace tarvolin
