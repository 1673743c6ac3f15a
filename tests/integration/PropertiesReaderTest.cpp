#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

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

TEST_F(PropertiesReader, UnusableFilesChangeNothingAndSayNothing) {
    struct Case {
        const char* name;
        void (*make)(const QString& path);
    };
    const Case cases[] = {
        {"invalid UTF-8 in a comment",
         [](const QString& path) {
             QFile file(path);
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("# caf\xe9\nMAIN_URL=http://new/tarvolin\n");
         }},
        {"a folder",
         [](const QString& path) {
             QFile::remove(path);
             QDir().mkpath(path);
         }},
        {"a FIFO",
         [](const QString& path) {
             QFile::remove(path);
             ::mkfifo(path.toLocal8Bit().constData(), 0600);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductFolder folder;
        useFolder(folder);
        c.make(folder.file(QStringLiteral("/config/tarvolin.properties")));
        storeEarlierAddresses();
        QElapsedTimer timer;
        timer.start();
        delegate.readPropertiesFile();
        EXPECT_LT(timer.elapsed(), 5000); // a FIFO must not hold the launcher
        EXPECT_TRUE(dialogs.alerts.empty());
        expectEarlierAddresses();
    }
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
