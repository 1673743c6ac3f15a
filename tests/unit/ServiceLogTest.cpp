#include "service/ServiceLog.h"

#include "service/LogWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>

namespace tarvolin::service {
namespace {

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<QByteArray> linesOf(const QString& path) {
    QList<QByteArray> lines = readFile(path).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

/// Runs `work` while this process may write files of `bytes` at most, as a full file system allows.
void withFileSizeLimit(rlim_t bytes, const std::function<void()>& work) {
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &small);
    work();
    ::setrlimit(RLIMIT_FSIZE, &before);
}

class Log : public testing::Test {
protected:
    QString folder() const { return scratch.filePath(QStringLiteral("state/tarvolin-launcher")); }
    QString current() const { return folder() + QStringLiteral("/service.log"); }
    QString previous() const { return folder() + QStringLiteral("/service.log.1"); }
    QTemporaryDir scratch;
};

TEST_F(Log, TheFolderIsMadeForTheUserAloneAndEachRunIsAppended) {
    for (const char* run : {"first", "second"}) {
        ServiceLog log(folder());
        ASSERT_TRUE(log.begin(QStringLiteral("/bin/bash start")));
        log.append(QByteArray(run) + " run\n");
        log.end(QStringLiteral("ended with status 0, by itself"));
    }
    const QList<QByteArray> lines = linesOf(current());
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].endsWith(": started /bin/bash start"));
    EXPECT_EQ(lines[1], "first run");
    EXPECT_TRUE(lines[2].endsWith(": ended with status 0, by itself"));
    EXPECT_EQ(lines[4], "second run");
    EXPECT_EQ(QFile::permissions(folder()), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser |
                                                QFile::WriteUser | QFile::ExeUser);
    EXPECT_EQ(QFile::permissions(current()) & (QFile::ReadOther | QFile::ReadGroup), QFileDevice::Permissions());
}

TEST_F(Log, AFolderOpenToOthersIsClosedToThem) {
    QDir().mkpath(folder());
    QFile::setPermissions(folder(), QFileDevice::Permissions(0x7777));
    ServiceLog log(folder());
    ASSERT_TRUE(log.begin(QStringLiteral("x")));
    EXPECT_EQ(QFile::permissions(folder()) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(Log, PastItsLimitTheFileBecomesTheOneBeforeItAndAnyOlderOneGoes) {
    QDir().mkpath(folder());
    QFile::link(scratch.filePath(QStringLiteral("target")), previous()); // replaced, never followed
    ServiceLog log(folder(), 200);
    ASSERT_TRUE(log.begin(QStringLiteral("cmd")));
    const QByteArray part(90, 'a');
    log.append(part + '\n');
    log.append(QByteArray(90, 'b') + '\n'); // start line + 91 + 91 > 200
    log.end(QStringLiteral("ended"));
    EXPECT_FALSE(QFile::exists(scratch.filePath(QStringLiteral("target"))));
    EXPECT_FALSE(QFileInfo(previous()).isSymLink());
    const QList<QByteArray> older = linesOf(previous());
    ASSERT_EQ(older.size(), 2);
    EXPECT_EQ(older[1], part);
    const QList<QByteArray> newer = linesOf(current());
    ASSERT_EQ(newer.size(), 2);
    EXPECT_EQ(newer[0], QByteArray(90, 'b'));
    EXPECT_TRUE(newer[1].endsWith(": ended"));

    // A log already past its limit is rotated before the next start.
    ServiceLog next(folder(), 100);
    ASSERT_TRUE(next.begin(QStringLiteral("again")));
    next.end(QStringLiteral("done"));
    EXPECT_EQ(linesOf(previous()), newer);
    EXPECT_EQ(linesOf(current()).size(), 2);
}

// What holds the earlier file's place is replaced, never opened: a FIFO opened to be read would
// wait for a writer for ever. A large earlier file is let go of on a thread of its own, and the
// rotations that follow go on while it is freed.
TEST_F(Log, TheEarlierFilesPlaceIsReplacedWithoutBeingOpened) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> plant;
    };
    const Case cases[] = {
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a large file",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write(QByteArray(8 * 1024 * 1024, 'o'));
         }},
    };
    for (const Case& planted : cases) {
        SCOPED_TRACE(planted.name);
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        planted.plant(previous());
        ServiceLog log(folder(), 200);
        ASSERT_TRUE(log.begin(QStringLiteral("cmd")));
        for (const char fill : {'a', 'b', 'c', 'd'})
            log.append(QByteArray(150, fill) + '\n');
        log.end(QStringLiteral("ended"));
        EXPECT_TRUE(QFileInfo(previous()).isFile());
        EXPECT_EQ(linesOf(previous()), QList<QByteArray>{QByteArray(150, 'c')});
        EXPECT_EQ(linesOf(current()).constFirst(), QByteArray(150, 'd'));
    }
}

TEST_F(Log, TheEndIsALineOfItsOwnAfterAnUnfinishedOne) {
    ServiceLog log(folder());
    ASSERT_TRUE(log.begin(QStringLiteral("cmd")));
    log.append("no newline");
    log.end(QStringLiteral("ended"));
    const QList<QByteArray> lines = linesOf(current());
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], "no newline");
}

// A file system that takes no more (here: the file size limit) ends the log, not the run; the
// reason is kept for the launcher to say once.
TEST_F(Log, AFullFileSystemEndsTheLogAndSaysWhy) {
    ServiceLog log(folder());
    ASSERT_TRUE(log.begin(QStringLiteral("cmd")));
    withFileSizeLimit(4096, [&] { log.append(QByteArray(8192, 'x')); });
    EXPECT_FALSE(log.isWritable());
    EXPECT_TRUE(log.problem().contains(QStringLiteral("cannot be written"))) << qPrintable(log.problem());
    log.append("more\n"); // nothing happens, nothing fails
    log.end(QStringLiteral("ended"));
    EXPECT_LE(QFileInfo(current()).size(), 4096);
}

TEST_F(Log, DefaultFolderFollowsTheStateHomeOnlyWhenItIsAbsolute) {
#ifndef Q_OS_MACOS
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(ServiceLog::defaultFolder(), QStringLiteral("/somewhere/state/tarvolin-launcher"));
    qputenv("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(ServiceLog::defaultFolder(), QDir::homePath() + QStringLiteral("/.local/state/tarvolin-launcher"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ServiceLog::defaultFolder(), QDir::homePath() + QStringLiteral("/.local/state/tarvolin-launcher"));
    qputenv("XDG_STATE_HOME", saved);
#else
    EXPECT_EQ(ServiceLog::defaultFolder(), QDir::homePath() + QStringLiteral("/Library/Logs/Tarvolin Launcher"));
#endif
}

// The writer's thread takes the log: with a buffer far smaller than what is given, the giver waits
// for room rather than drop anything, every byte reaches the file in order, and the end line comes
// after the last of them, across the rotations on the way.
TEST_F(Log, TheWriterKeepsEveryByteInOrderWhenTheGiverIsFaster) {
    auto log = std::make_unique<ServiceLog>(folder(), 64 * 1024);
    ASSERT_TRUE(log->begin(QStringLiteral("cmd")));
    std::atomic<int> failures{0};
    QByteArray given;
    {
        LogWriter writer(
            std::move(log), [&](const QString&) { ++failures; }, 100);
        for (int i = 0; i < 20000; ++i) {
            const QByteArray line = "line " + QByteArray::number(i) + '\n';
            writer.append(line);
            given += line;
        }
        writer.end(QStringLiteral("ended"));
        writer.append("after the end\n"); // dropped: the log is closed
    }
    const QByteArray logged = readFile(previous()) + readFile(current());
    const qsizetype start = logged.indexOf('\n') + 1;
    const qsizetype end = logged.lastIndexOf("-- Tarvolin Launcher, ");
    ASSERT_GT(start, 0);
    ASSERT_GE(end, start);
    // Two rotations past 64 KB each keep the last two files only: what is there is the end of it all.
    EXPECT_TRUE(given.endsWith(logged.mid(start, end - start).right(60 * 1024)));
    EXPECT_TRUE(logged.endsWith(": ended\n")) << logged.right(60).constData();
    EXPECT_LE(QFileInfo(current()).size(), 64 * 1024);
    EXPECT_EQ(failures, 0);
}

// A log that fails under the writer is said once, and what follows is dropped without waiting.
TEST_F(Log, TheWriterSaysOnceThatTheLogFailed) {
    auto log = std::make_unique<ServiceLog>(folder());
    ASSERT_TRUE(log->begin(QStringLiteral("cmd")));
    std::atomic<int> failures{0};
    QString problem;
    withFileSizeLimit(4096, [&] {
        LogWriter writer(
            std::move(log),
            [&](const QString& why) {
                problem = why;
                ++failures;
            },
            1024);
        for (int i = 0; i < 64; ++i)
            writer.append(QByteArray(1000, 'x'));
        writer.end(QStringLiteral("ended"));
    });
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(problem.contains(QStringLiteral("cannot be written"))) << qPrintable(problem);
    EXPECT_LE(QFileInfo(current()).size(), 4096);
}

} // namespace
} // namespace tarvolin::service
