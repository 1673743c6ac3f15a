#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "support/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

struct ToolResult {
    int exitCode;
    QString output;
};

/// Runs the tool; `storeName`, when given, names its store as a test run names one on macOS.
ToolResult prefsTool(const QStringList& arguments, const std::optional<QString>& storeName = std::nullopt) {
    QProcess tool;
    if (storeName) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(Prefs::applicationVariable), *storeName);
        tool.setProcessEnvironment(environment);
    }
    tool.start(QStringLiteral(PREFS_TOOL), arguments);
    tool.waitForFinished(30000);
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()).trimmed()};
}

QString settingsFile() {
#ifdef Q_OS_MACOS
    return Prefs().fileName();
#else
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex/TarvolinLauncher.conf");
#endif
}

class Settings : public testing::Test {
protected:
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
};

TEST_F(Settings, FirstRunWithAnEmptyStoreWarnsOnceAndChangesNoControl) {
    AppDelegate delegate(dialogs, workspace);
    option::setState(delegate.optionOpenSchedulerClient, 1); // what the window showed before
    EXPECT_FALSE(delegate.readPreferences());
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Please select your Halvex Tarvolin program folder."));
    EXPECT_EQ(dialogs.alerts[0].description,
              QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin program folder."));
    EXPECT_EQ(option::state(delegate.optionOpenSchedulerClient), 1);
    EXPECT_EQ(option::state(delegate.optionStartServiceOnLaunch), 0);
    EXPECT_TRUE(delegate.BasePath->text().isEmpty());
    EXPECT_FALSE(delegate.prefs.URLForKey(keys::tarvolinUrl));
    EXPECT_EQ(delegate.prefs.integerForKey(keys::optionStartServiceOnLaunch), 0);
}

TEST_F(Settings, WhatOneProcessWritesTheNextReads) {
    ASSERT_EQ(prefsTool({"set-int", "optionStartServiceOnLaunch", "1"}).exitCode, 0);
    ASSERT_EQ(prefsTool({"set-string", "tarvolinBasePath", "/srv/t"}).exitCode, 0);
    ASSERT_EQ(prefsTool({"set-url", "tarvolinUrl", "http://127.0.0.1:8080/tarvolin/?a=b#c"}).exitCode, 0);
    ASSERT_EQ(prefsTool({"set-string", "optionClientBrowser", "Firefox"}).exitCode, 0);

    EXPECT_EQ(prefsTool({"get-int", "optionStartServiceOnLaunch"}).output, QStringLiteral("1"));
    EXPECT_EQ(prefsTool({"get-int", "optionOpenRunnerClient"}).output, QStringLiteral("0")); // absent: 0
    EXPECT_EQ(prefsTool({"get-string", "tarvolinBasePath"}).output, QStringLiteral("/srv/t"));
    EXPECT_EQ(prefsTool({"get-url", "tarvolinUrl"}).output, QStringLiteral("http://127.0.0.1:8080/tarvolin/?a=b#c"));
    EXPECT_EQ(prefsTool({"get-string", "runnerUrl"}).exitCode, 3);

    // This process's own store sees the same values, and the file is readable by a person.
    AppDelegate delegate(dialogs, workspace);
    EXPECT_EQ(delegate.prefs.stringForKey(keys::optionClientBrowser), QStringLiteral("Firefox"));
#ifndef Q_OS_MACOS // a property list is kept in binary form
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("tarvolinUrl=\"http://127.0.0.1:8080/tarvolin/?a=b#c\"") ||
                text.contains("tarvolinUrl=http://127.0.0.1:8080/tarvolin/?a=b#c"))
        << text.constData();
#endif

    ASSERT_EQ(prefsTool({"remove", "optionClientBrowser"}).exitCode, 0);
    EXPECT_EQ(prefsTool({"get-string", "optionClientBrowser"}).exitCode, 3);
}

TEST_F(Settings, AWriteThatCannotReachTheDiskIsToldOncePerRun) {
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the defaults daemon writes the store; no folder of ours can block it";
#endif
    // A plain file where the store's folder should be: no write can succeed, not even as root.
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Halvex");
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_EQ(prefsTool({"set-int", "optionStartServiceOnLaunch", "1"}).exitCode, 4);

    AppDelegate delegate(dialogs, workspace);
    delegate.optionStartServiceOnLaunch->click();
    delegate.optionStartServiceInDebugMode->click();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Tarvolin Launcher could not save your settings."));
    EXPECT_TRUE(dialogs.alerts[0].description->contains(settingsFile()));
    QFile::remove(folder);
}

// The launcher names its application as main() does; the store must stay where it was on Linux (the
// organisation's name is the folder) and be the bundle identifier's domain on macOS.
TEST_F(Settings, TheStoreIsTheBundleDomainOnMacAndTheSameFileElsewhere) {
    QCoreApplication::setOrganizationName(QString::fromLatin1(Prefs::organisation));
    QCoreApplication::setOrganizationDomain(QString::fromLatin1(Prefs::organisationDomain));
    QCoreApplication::setApplicationName(QString::fromLatin1(Prefs::application));
    Prefs prefs;
    prefs.setInteger(1, keys::optionStartServiceOnLaunch);
#ifdef Q_OS_MACOS
    EXPECT_TRUE(prefs.fileName().endsWith(QStringLiteral("/Library/Preferences/com.halvex.") +
                                          Prefs::storeApplication() + QStringLiteral(".plist")))
        << qPrintable(prefs.fileName());
#else
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(prefs.fileName(), config + QStringLiteral("/Halvex/TarvolinLauncher.conf"));
    EXPECT_TRUE(QFile::exists(prefs.fileName()));
    EXPECT_EQ(QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Halvex")});
#endif
}

// How a test run on macOS keeps away from the user's own defaults: a store of another name. A name
// that is not plain (it would reach out of the store's folder) leaves the launcher's own store in use:
// on macOS that is the user's real domain, so there the tool only says which store it would use.
TEST_F(Settings, AStoreNamedInTheEnvironmentIsApartFromTheUsualOne) {
    // Named after this run's own store, so that on macOS no name outlives the run.
    const QString base = Prefs::storeApplication();
    const struct {
        QString name;
        bool apart;
    } cases[] = {
        {base + QStringLiteral("-other"), true},
        {base + QStringLiteral(".2"), true},
        {QStringLiteral("../TarvolinLauncher-outside"), false},
        {QStringLiteral("a/b"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        EXPECT_EQ(prefsTool({"name", "-"}, c.name).output, c.apart ? c.name : QString::fromLatin1(Prefs::application));
#ifdef Q_OS_MACOS
        if (!c.apart)
            continue;
#endif
        ASSERT_EQ(prefsTool({"remove", "tarvolinBasePath"}).exitCode, 0);
        ASSERT_EQ(prefsTool({"set-string", "tarvolinBasePath", "/srv/elsewhere"}, c.name).exitCode, 0);
        EXPECT_EQ(prefsTool({"get-string", "tarvolinBasePath"}, c.name).output, QStringLiteral("/srv/elsewhere"));
        EXPECT_EQ(prefsTool({"get-string", "tarvolinBasePath"}).exitCode, c.apart ? 3 : 0);
        EXPECT_EQ(Prefs().stringForKey(keys::tarvolinBasePath).has_value(), !c.apart);
        if (c.apart) {
            ASSERT_EQ(prefsTool({"remove", "tarvolinBasePath"}, c.name).exitCode, 0);
            test::removeStore(c.name);
        }
    }
#ifndef Q_OS_MACOS
    EXPECT_FALSE(
        QFile::exists(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TarvolinLauncher-outside.conf")));
#endif
}

// The defaults store keeps types: an option must read back as a number, as the system's own tools
// and a later integerForKey expect. An INI file keeps every value as text, so there is nothing to see.
TEST_F(Settings, OptionsAreStoredAsNumbers) {
#ifndef Q_OS_MACOS
    GTEST_SKIP() << "an INI file keeps every value as text";
#endif
    ASSERT_EQ(prefsTool({"set-int", "optionOpenTarvolinClient", "1"}).exitCode, 0);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, Prefs::storeOrganisation(),
                    Prefs::storeApplication());
    const QVariant value = store.value(QStringLiteral("optionOpenTarvolinClient"));
    EXPECT_NE(value.typeId(), QMetaType::QString) << qPrintable(value.typeName());
    EXPECT_EQ(value.toLongLong(), 1);
}

void writeSettingsFile(const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(settingsFile()).path());
    QFile file(settingsFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Lines the store's reader flags as broken. A write after reading them succeeds and must say so.
const std::pair<const char*, QByteArray> brokenLines[] = {
    {"an unterminated section", QByteArray("[broken\nfoo=1\n")},
    {"binary bytes", QByteArray("\x89PNG\r\n\x1a\n\x00\x00\xff\xfe\x00\n", 12)},
    {"a line without =", QByteArray("justAWord\n")},
};
const QByteArray storedBefore = "[General]\ntarvolinBasePath=/srv/t\noptionOpenSchedulerClient=1\n";

TEST_F(Settings, ABrokenLineInTheFileDoesNotMakeWritesReportFailure) {
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the defaults daemon keeps the store; it never reads a file's text of ours";
#endif
    for (const auto& [name, broken] : brokenLines) {
        SCOPED_TRACE(name);
        writeSettingsFile(storedBefore + broken);
        // Another process writes through a store that read the broken line.
        EXPECT_EQ(prefsTool({"set-int", "optionStartServiceInDebugMode", "1"}).exitCode, 0);
        EXPECT_EQ(prefsTool({"get-int", "optionStartServiceInDebugMode"}).output, QStringLiteral("1"));

        writeSettingsFile(storedBefore + broken + "\n");
        {
            AppDelegate delegate(dialogs, workspace);
            delegate.optionStartServiceOnLaunch->click();
            delegate.optionOpenTarvolinClient->click();
            delegate.prefs.setValue(QStringLiteral("Firefox"), keys::optionClientBrowser);
        }
        EXPECT_TRUE(dialogs.alerts.empty());
        // What was written is on disk, and nothing stored before is lost.
        EXPECT_EQ(prefsTool({"get-int", "optionStartServiceOnLaunch"}).output, QStringLiteral("1"));
        EXPECT_EQ(prefsTool({"get-int", "optionOpenTarvolinClient"}).output, QStringLiteral("1"));
        EXPECT_EQ(prefsTool({"get-string", "optionClientBrowser"}).output, QStringLiteral("Firefox"));
        EXPECT_EQ(prefsTool({"get-string", "tarvolinBasePath"}).output, QStringLiteral("/srv/t"));
        EXPECT_EQ(prefsTool({"get-int", "optionOpenSchedulerClient"}).output, QStringLiteral("1"));
        dialogs.alerts.clear();
    }
}

TEST_F(Settings, AfterABrokenLineAWriteThatCannotReachTheDiskIsStillTold) {
#ifdef Q_OS_MACOS
    GTEST_SKIP() << "the defaults daemon keeps the store; it never reads a file's text of ours";
#endif
    writeSettingsFile(storedBefore + brokenLines[0].second);
    AppDelegate delegate(dialogs, workspace);
    delegate.optionStartServiceOnLaunch->click();
    EXPECT_TRUE(dialogs.alerts.empty());

    // The store's folder becomes a plain file: no write can succeed, not even as root.
    const QString folder = QFileInfo(settingsFile()).path();
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    delegate.optionStartServiceInDebugMode->click();
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, QStringLiteral("Tarvolin Launcher could not save your settings."));
    QFile::remove(folder);
    QDir().rename(folder + QStringLiteral(".moved"), folder);
}

} // namespace
} // namespace tarvolin
