// Where a launcher without a session bus keeps its lock on Linux: the XDG runtime folder when it is
// this user's alone, else a folder of the user's own, never one that others could reach.
#include "app/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

constexpr uid_t nobody = 65534;

QByteArray local(const QString& path) {
    return QFile::encodeName(path);
}

mode_t modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(local(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Run as root, so that folders can be given to another user.
class LockFolder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::geteuid(), 0u) << "these cases hand folders to another user";
        runtime = scratch.filePath(QStringLiteral("runtime"));
        temporary = scratch.filePath(QStringLiteral("tmp"));
        ASSERT_TRUE(QDir().mkpath(runtime));
        ASSERT_TRUE(QDir().mkpath(temporary));
        ::chmod(local(runtime).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", local(runtime));
        qputenv("TMPDIR", local(temporary));
    }
    void TearDown() override {
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qunsetenv("TMPDIR");
    }

    QTemporaryDir scratch;
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    QString runtime, temporary;
};

TEST_F(LockFolder, TheUsersRuntimeFolderHoldsTheLockAndTheSocket) {
    EXPECT_EQ(SingleInstance::lockFilePath(), runtime + QStringLiteral("/tarvolin-launcher.lock"));
    EXPECT_EQ(SingleInstance::socketPath(), runtime + QStringLiteral("/tarvolin-launcher.socket"));
}

TEST_F(LockFolder, ARuntimeFolderOfAnotherUserIsPassedOverForAPrivateOneOfOurOwn) {
    ASSERT_EQ(::chown(local(runtime).constData(), nobody, nobody), 0);
    const QString lock = SingleInstance::lockFilePath();
    ASSERT_FALSE(lock.isEmpty());
    EXPECT_FALSE(lock.startsWith(runtime));
    const QString folder = QFileInfo(lock).path();
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(QFileInfo(folder).ownerId(), ::geteuid());
}

TEST_F(LockFolder, NoFolderOfOurOwnGivesNoLockAtAll) {
    ASSERT_EQ(::chown(local(runtime).constData(), nobody, nobody), 0);
    // Another user has taken the place of our own fallback folder.
    const QString fallback = QFileInfo(SingleInstance::lockFilePath()).path();
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(fallback));
    ASSERT_EQ(::chown(local(fallback).constData(), nobody, nobody), 0);
    EXPECT_EQ(SingleInstance::lockFilePath(), QString());
}

} // namespace
} // namespace tarvolin
