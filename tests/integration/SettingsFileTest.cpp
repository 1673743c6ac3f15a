// What the launcher does when something other than a settings file of its own sits where its settings
// file belongs: it never blocks, tells the user once, runs with its defaults and writes nothing there.
#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tarvolin {
namespace {

const QString headline = QStringLiteral("Tarvolin Launcher cannot read its settings.");

QString settingsFile() {
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf");
}

/// What is at a path, as far as a write over it would change it.
QByteArray fingerprint(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "nothing";
    QByteArray print = QByteArray::number(status.st_mode) + ' ' + QByteArray::number(qint64(status.st_size)) + ' ' +
                       QByteArray::number(qint64(status.st_ino));
    if (S_ISREG(status.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            print += ' ' + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
    }
    return print;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

enum class Thing { NamedPipe, Folder, DeviceNode, DeviceThroughLink, TooLarge, LargestReadable };

struct Case {
    const char* name;
    Thing thing;
    const char* reason; ///< nothing: the file is read
};

const Case cases[] = {
    {"NamedPipe", Thing::NamedPipe, "is a named pipe, not a file"},
    {"Folder", Thing::Folder, "is a folder, not a file"},
    {"DeviceNode", Thing::DeviceNode, "is a device, not a file"},
    {"DeviceThroughALink", Thing::DeviceThroughLink, "is a device, not a file"},
    {"TooLarge", Thing::TooLarge, "bytes long, more than the"},
    {"TheLargestReadableFile", Thing::LargestReadable, nullptr},
};

class SettingsFile : public testing::TestWithParam<Case> {
protected:
    void TearDown() override {
        // Whatever a case put there goes, so that nothing after the test opens it.
        QFile::remove(settingsFile());
        QDir(settingsFile()).removeRecursively();
    }
    /// The path that the case fills, and which must be left as it was.
    QString place() const { return settingsFile(); }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
};

TEST_P(SettingsFile, AnythingButASmallRegularFileIsToldOnceAndLeftAsItWas) {
    const Case& c = GetParam();
    const QString folder = QFileInfo(settingsFile()).path();
    const QByteArray stored = "[General]\ntarvolinBasePath=/nowhere/tarvolin\n";
    switch (c.thing) {
    case Thing::NamedPipe:
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile()).constData(), 0600), 0);
        break;
    case Thing::Folder:
        ASSERT_TRUE(QDir().mkpath(settingsFile()));
        break;
    case Thing::DeviceNode: // the same device as /dev/zero, made here
        ASSERT_TRUE(QDir().mkpath(folder));
        if (::mknod(QFile::encodeName(settingsFile()).constData(), S_IFCHR | 0600, makedev(1, 5)) != 0)
            GTEST_SKIP() << "no device node can be made here (not root, or a nodev file system)";
        break;
    case Thing::DeviceThroughLink:
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), settingsFile()));
        break;
    case Thing::TooLarge:
        writeFile(settingsFile(), stored + QByteArray(Prefs::largestFile, '#'));
        break;
    case Thing::LargestReadable:
        writeFile(settingsFile(), stored + ';' + QByteArray(Prefs::largestFile - stored.size() - 2, '#') + '\n');
        break;
    }
    const QByteArray before = fingerprint(place());

    AppDelegate delegate(dialogs, workspace);
    delegate.applicationDidFinishLaunching();
    if (!c.reason) {
        ASSERT_FALSE(dialogs.alerts.empty());
        EXPECT_NE(dialogs.alerts[0].message, headline);
        EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinBasePath), QStringLiteral("/nowhere/tarvolin"));
        return;
    }
    // One alert that names the file and the reason, then the first run's own: no folder is stored.
    ASSERT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(dialogs.alerts[0].message, headline);
    const QString description = dialogs.alerts[0].description.value_or(QString());
    EXPECT_TRUE(description.contains(settingsFile())) << description.toStdString();
    EXPECT_TRUE(description.contains(QLatin1String(c.reason))) << description.toStdString();
    EXPECT_TRUE(description.contains(QLatin1String("will not be kept"))) << description.toStdString();
    EXPECT_EQ(dialogs.alerts[1].message, QStringLiteral("Please select your Halvex Tarvolin program folder."));

    // Choices made now hold for this run only, and no write fails for want of a file.
    delegate.optionStartServiceOnLaunch->click();
    delegate.prefs.setValue(QStringLiteral("/srv/tarvolin"), keys::tarvolinBasePath);
    EXPECT_EQ(delegate.prefs.integerForKey(keys::optionStartServiceOnLaunch), 1);
    EXPECT_EQ(delegate.prefs.stringForKey(keys::tarvolinBasePath), QStringLiteral("/srv/tarvolin"));
    EXPECT_EQ(dialogs.alerts.size(), 2u);
    EXPECT_EQ(fingerprint(place()), before);
}

INSTANTIATE_TEST_SUITE_P(Things, SettingsFile, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// As root every file is readable; an unprivileged user meets the file that root left behind (a
// launcher once run with sudo).
TEST(SettingsFileOfAnotherUser, IsRefusedAsUnreadableAndLeftAsItWas) {
    QTemporaryDir open(QDir::tempPath() + QStringLiteral("/tarvolin-shared-XXXXXX"));
    ASSERT_TRUE(open.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
    const QString file = open.filePath(QStringLiteral("Halvex/TarvolinLauncher.conf"));
    writeFile(file, "[General]\noptionStartServiceOnLaunch=1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(file).path()).constData(), 0755), 0);
    const QByteArray before = fingerprint(file);

    const auto asNobody = [&](const QStringList& arguments) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), open.path());
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("setpriv"),
                   QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                               QStringLiteral("--clear-groups"), QStringLiteral(PREFS_TOOL)} +
                       arguments);
        tool.waitForFinished(30000);
        return std::pair(tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed());
    };
    const auto [refusedCode, reason] = asNobody({QStringLiteral("refusal"), QStringLiteral("-")});
    EXPECT_EQ(refusedCode, 0);
    EXPECT_EQ(reason, QStringLiteral("cannot be read (Permission denied)"));
    const auto [readCode, value] = asNobody({QStringLiteral("get-int"), QStringLiteral("optionStartServiceOnLaunch")});
    EXPECT_EQ(readCode, 0);
    EXPECT_EQ(value, QStringLiteral("0")); // the defaults
    EXPECT_EQ(
        asNobody({QStringLiteral("set-int"), QStringLiteral("optionOpenTarvolinClient"), QStringLiteral("1")}).first,
        0); // kept in memory: not a failed write
    EXPECT_EQ(fingerprint(file), before);
}

} // namespace
} // namespace tarvolin
