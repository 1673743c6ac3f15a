#include "core/AppDelegate.h"
#include "core/Properties.h"
#include "core/SettingsKeys.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarvolin {
namespace {

using test::ProductFolder;

class PropertiesReader : public testing::Test {
protected:
    void useFolder(const ProductFolder& folder) { delegate.prefs.setValue(folder.path(), keys::tarvolinBasePath); }
    std::optional<QString> stored(SettingKey key) const { return delegate.prefs.stringForKey(key); }
    void storeEarlierAddresses() {
        for (SettingKey key : {keys::tarvolinUrl, keys::runnerUrl, keys::schedulerUrl, keys::testPath})
            delegate.prefs.setURL(QStringLiteral("http://earlier/") + QLatin1String(key.name), key);
    }
    void expectEarlierAddresses() const {
        for (SettingKey key : {keys::tarvolinUrl, keys::runnerUrl, keys::schedulerUrl, keys::testPath})
            EXPECT_EQ(stored(key), QStringLiteral("http://earlier/") + QLatin1String(key.name)) << key.name;
    }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(PropertiesReader, ReadsTheStoredFoldersFileIntoTheAddresses) {
    ProductFolder folder({QStringLiteral("record.sh"),
                          QByteArray("MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n"
                                     "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n"
                                     "TESTS_LOC=http\\://127.0.0.1\\:8765/tests/\n"),
                          false});
    useFolder(folder);
    delegate.readPropertiesFile();
    EXPECT_EQ(stored(keys::tarvolinUrl), QStringLiteral("http://127.0.0.1:8765/tarvolin/"));
    EXPECT_EQ(stored(keys::runnerUrl), QStringLiteral("http://127.0.0.1:8765/runner/"));
    EXPECT_EQ(stored(keys::schedulerUrl), QStringLiteral("http://127.0.0.1:8765/scheduler/"));
    EXPECT_EQ(stored(keys::testPath), QStringLiteral("http://127.0.0.1:8765/tests/"));
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(PropertiesReader, NoStoredFolderDoesNothing) {
    storeEarlierAddresses();
    delegate.readPropertiesFile();
    EXPECT_TRUE(dialogs.alerts.empty());
    expectEarlierAddresses();
}

TEST_F(PropertiesReader, AMissingFileIsToldWithThePathAndNoFullStop) {
    ProductFolder folder({QStringLiteral("record.sh"), std::nullopt, false});
    useFolder(folder);
    storeEarlierAddresses();
    delegate.readPropertiesFile();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message,
              QStringLiteral("Please select a valid Halvex Tarvolin program folder in Preferences."));
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("The config/tarvolin.properties file could not be found in ") + folder.path());
    expectEarlierAddresses();
}

// A file that is there but cannot be used changes nothing, and the user is told which file and why.
TEST_F(PropertiesReader, UnreadableFilesChangeNothingAndAreToldWithThePathAndTheReason) {
    struct Case {
        const char* name;
        void (*make)(const QString& path);
        const char* reason; // what the alert says after the path, or where it has the system's words
    };
    std::vector<Case> cases = {
        {"invalid UTF-8 in a comment",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("# caf\xe9\nMAIN_URL=http://new/tarvolin\n");
         },
         " could not be read: it is not UTF-8 text."},
        {"a cut UTF-8 sequence at the end",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("MAIN_URL=http://new/tarvolin\n# \xe2\x82");
         },
         " could not be read: it is not UTF-8 text."},
        {"a folder",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
         },
         " could not be read: it is a folder, not a file."},
        {"a FIFO",
         [](const QString& path) {
             QFile::remove(path);
             ::mkfifo(path.toLocal8Bit().constData(), 0600);
         },
         " could not be read: it is not a regular file."},
    };
#ifdef Q_OS_LINUX
    // The reader's own memory at address 0: a regular file under /proc whose every read fails with
    // an I/O error, whoever reads it (root as well).
    cases.push_back({"a /proc file that refuses reads",
                     [](const QString& path) {
                         QFile::remove(path);
                         QFile::link(QStringLiteral("/proc/self/mem"), path);
                     },
                     nullptr});
#endif
    if (::geteuid() != 0) // root reads a file of mode 000 all the same
        cases.push_back(
            {"a file of mode 000", [](const QString& path) { ::chmod(path.toLocal8Bit().constData(), 0); }, nullptr});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductFolder folder;
        useFolder(folder);
        const QString path = folder.file(QStringLiteral("/config/tarvolin.properties"));
        c.make(path);
        storeEarlierAddresses();
        dialogs.alerts.clear();
        QElapsedTimer timer;
        timer.start();
        delegate.readPropertiesFile();
        EXPECT_LT(timer.elapsed(), 5000); // a FIFO must not hold the launcher
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Tarvolin Launcher could not use the properties file."));
        const QString text = dialogs.alerts[0].description.value_or(QString());
        if (c.reason) {
            EXPECT_EQ(text,
                      path + QLatin1String(c.reason) + QStringLiteral(" The web client addresses stay as they were."));
        } else { // the system's own words follow the path
            EXPECT_TRUE(text.startsWith(path + QStringLiteral(" could not be read: "))) << qPrintable(text);
            EXPECT_GT(text.size(), path.size() + 70) << qPrintable(text);
        }
        expectEarlierAddresses();
    }
}

// A file under /proc: it claims a size of 0 and holds the environment its process was started with.
class ProcFile {
public:
    explicit ProcFile(const QStringList& environment) {
        process_.setProgram(QStringLiteral("sleep"));
        process_.setArguments({QStringLiteral("60")});
        QProcessEnvironment variables;
        variables.insert(QStringLiteral("TARVOLIN_TEST_ROOT"), qEnvironmentVariable("TARVOLIN_TEST_ROOT"));
        for (qsizetype i = 0; i < environment.size(); ++i)
            variables.insert(QStringLiteral("V%1").arg(i), environment[i]);
        process_.setProcessEnvironment(variables);
        process_.start();
        process_.waitForStarted();
    }
    ~ProcFile() {
        process_.kill();
        process_.waitForFinished();
    }
    QString path() const { return QStringLiteral("/proc/%1/environ").arg(process_.processId()); }

private:
    QProcess process_;
};

TEST_F(PropertiesReader, ReadsABoundedAmountWhateverTheFileClaims) {
    const QByteArray mainLine = "MAIN_URL=http://new/tarvolin/\n";
    const QString tooLong = QString(100 * 1000, u'x');
    struct Case {
        const char* name;
        std::function<void(const QString& properties, std::unique_ptr<ProcFile>& proc)> make;
        bool refused; // an alert naming the file; the earlier addresses stay
        std::optional<QString> tarvolinUrl;
        std::optional<QString> runnerUrl;
    };
    const Case cases[] = {
        {"a sparse file of 64 GB",
         [](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             ASSERT_TRUE(file.resize(qint64(64) << 30));
         },
         true, "http://earlier/tarvolinUrl", "http://earlier/runnerUrl"},
        {"one byte more than a properties file can be",
         [&](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(maxPropertiesFileSize - mainLine.size(), '#') + '\n' + mainLine);
         },
         true, "http://earlier/tarvolinUrl", "http://earlier/runnerUrl"},
        {"exactly as large as a properties file can be",
         [&](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(QByteArray(maxPropertiesFileSize - 1 - mainLine.size(), '#') + '\n' + mainLine);
         },
         false, "http://new/tarvolin/", "http://new/runner/"},
#ifdef Q_OS_LINUX // a file that claims a size of 0 and holds more: only Linux's /proc has them
        {"a /proc file of size 0 with the addresses in it",
         [](const QString& properties, auto& proc) {
             proc = std::make_unique<ProcFile>(QStringList{"\nMAIN_URL=http://proc/tarvolin/\n"});
             QFile::remove(properties);
             ASSERT_TRUE(QFile::link(proc->path(), properties));
         },
         false, "http://proc/tarvolin/", "http://proc/runner/"},
        {"a /proc file of size 0 that holds more than a properties file can",
         [&](const QString& properties, auto& proc) {
             proc = std::make_unique<ProcFile>(
                 QStringList{tooLong, tooLong, tooLong, "\nMAIN_URL=http://proc/tarvolin/\n"});
             QFile::remove(properties);
             ASSERT_TRUE(QFile::link(proc->path(), properties));
         },
         true, "http://earlier/tarvolinUrl", "http://earlier/runnerUrl"},
#endif
        {"a value longer than an address can be is not taken; the one before it is",
         [](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("MAIN_URL=http://short/tarvolin/\nMAIN_URL=http://long/tarvolin/" +
                        QByteArray(maxAddressLength, 'a') + "\n");
         },
         false, "http://short/tarvolin/", "http://short/runner/"},
        {"a value as long as an address can be, backslashes aside, is taken",
         [](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             const QByteArray head = "http\\://h/tarvolin/";
             file.write("MAIN_URL=" + head + QByteArray(maxAddressLength - (head.size() - 1), 'a') + "\n");
         },
         false, "http://h/tarvolin/" + QString(maxAddressLength - 18, u'a'),
         "http://h/runner/" + QString(maxAddressLength - 18, u'a')},
        {"a host named tarvolin keeps its name; only the path is changed",
         [](const QString& properties, auto&) {
             QFile file(properties);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write("MAIN_URL=http\\://tarvolin.example.com\\:8080/tarvolin/?next=/tarvolin#/tarvolin\n");
         },
         false, "http://tarvolin.example.com:8080/tarvolin/?next=/tarvolin#/tarvolin",
         "http://tarvolin.example.com:8080/runner/?next=/tarvolin#/tarvolin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductFolder folder;
        useFolder(folder);
        const QString properties = folder.file(QStringLiteral("/config/tarvolin.properties"));
        std::unique_ptr<ProcFile> proc;
        c.make(properties, proc);
        storeEarlierAddresses();
        dialogs.alerts.clear();
        delegate.readPropertiesFile();
        EXPECT_EQ(stored(keys::tarvolinUrl), c.tarvolinUrl);
        EXPECT_EQ(stored(keys::runnerUrl), c.runnerUrl);
        EXPECT_EQ(stored(keys::schedulerUrl), QStringLiteral("http://earlier/schedulerUrl"));
        if (c.refused) {
            ASSERT_EQ(dialogs.alerts.size(), 1u);
            EXPECT_EQ(dialogs.alerts[0].message,
                      QStringLiteral("Tarvolin Launcher could not use the properties file."));
            ASSERT_TRUE(dialogs.alerts[0].description);
            EXPECT_TRUE(dialogs.alerts[0].description->contains(properties))
                << qPrintable(*dialogs.alerts[0].description);
        } else {
            EXPECT_TRUE(dialogs.alerts.empty());
        }
        // Nothing longer than an address ever reaches the settings, as the store itself holds them.
        const QSettings store(QSettings::NativeFormat, QSettings::UserScope, Prefs::storeOrganisation(),
                              Prefs::storeApplication());
        for (const QString& key : store.allKeys())
            EXPECT_LE(store.value(key).toString().size(), maxAddressLength) << qPrintable(key);
#ifndef Q_OS_MACOS // and the INI file as a whole (the macOS defaults daemon keeps its file out of reach)
        QFile settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf"));
        EXPECT_LT(settings.size(), 3 * maxAddressLength);
#endif
    }
}

// What the properties file says is what the browser is handed: case, percent-escapes, ports and
// hosts as written, from the file through the settings to the desktop.
TEST_F(PropertiesReader, EveryAddressReachesTheDesktopAsTheFileWroteIt) {
    const char* const addresses[] = {
        "HTTP://Example.COM:80/tarvolin/%7eb?q=%41",
        "https://127.0.0.1:8765/tarvolin/a%20b/?x=1&y=%C3%A9;z=a+b#frag/ment?q",
        "http://[::1]:8080/tarvolin/",
        "http://user:secret@host.example/tarvolin/",
        "http://host.example/tarvolin/./a/../b//c",
        "http://host.example:/tarvolin/",
        "https://xn--bcher-kva.example/tarvolin/",
        "http://HOST.example:00080/Tarvolin/%2F%2f",
    };
    delegate.fillBrowserPopup();
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        ProductFolder folder({QStringLiteral("record.sh"),
                              "MAIN_URL=" + QByteArray(address) + "\nMAIN_SCHEDULER_URL=" + QByteArray(address) + "\n",
                              false});
        useFolder(folder);
        workspace.opened.clear();
        delegate.readPropertiesFile();
        delegate.openTarvolin(&delegate);
        delegate.openScheduler(&delegate);
        const QString text = QString::fromUtf8(address);
        EXPECT_EQ(workspace.opened,
                  (std::vector<test::RecordingWorkspace::Opened>{{QString(), text}, {QString(), text}}));
        EXPECT_TRUE(dialogs.notices.empty());
    }
    // Stored by other means (the reader takes ASCII only): a host beyond ASCII goes as written, not as punycode.
    workspace.opened.clear();
    delegate.prefs.setURL(QStringLiteral("http://bücher.example/tarvolin/"), keys::tarvolinUrl);
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(workspace.opened, (std::vector<test::RecordingWorkspace::Opened>{
                                    {QString(), QStringLiteral("http://bücher.example/tarvolin/")}}));
    // A text the reader takes that no browser can reach is not opened in silence.
    ProductFolder unreachable({QStringLiteral("record.sh"), "MAIN_SCHEDULER_URL=http://h:99999/scheduler/\n", false});
    useFolder(unreachable);
    workspace.opened.clear();
    delegate.readPropertiesFile();
    EXPECT_EQ(stored(keys::schedulerUrl), QStringLiteral("http://h:99999/scheduler/"));
    delegate.openScheduler(&delegate);
    EXPECT_TRUE(workspace.opened.empty());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_TRUE(dialogs.notices[0].description->startsWith(
        QStringLiteral("http://h:99999/scheduler/ could not be opened: its port is larger than 65535")));
}

TEST_F(PropertiesReader, KeysMissingFromTheFileKeepTheirEarlierValues) {
    ProductFolder first(
        {QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://one/tarvolin\nTESTS_LOC=http://one/tests\n"), false});
    ProductFolder second({QStringLiteral("record.sh"), QByteArray("MAIN_URL=http://two/tarvolin\n"), false});
    useFolder(first);
    delegate.readPropertiesFile();
    useFolder(second);
    delegate.readPropertiesFile();
    EXPECT_EQ(stored(keys::tarvolinUrl), QStringLiteral("http://two/tarvolin"));
    EXPECT_EQ(stored(keys::runnerUrl), QStringLiteral("http://two/runner"));
    EXPECT_EQ(stored(keys::testPath), QStringLiteral("http://one/tests"));
    EXPECT_FALSE(stored(keys::schedulerUrl));
}

} // namespace
} // namespace tarvolin
