/*
 * Runs AppDelegate's folder checks against product folders on disk, with dialogs and workspace
 * replaced by recorders. Each test puts a folder or a stored path in place, asks the delegate, and
 * then reads dialogs.alerts to see which warning, if one is due, the answer brought with it. The
 * expected warnings are built from the same path that went into the check, so headline and
 * description are compared whole.
 */
#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "support/ProductFolder.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using test::Alert;
using test::ProductFolder;

class FolderChecks : public testing::Test {
protected:
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    // Built from the two recorders, so it stays declared after them: members are destroyed in
    // reverse order, and the delegate goes first.
    AppDelegate delegate{dialogs, workspace};
};

Alert scriptMissing(const QString& path) {
    return {QStringLiteral("Please select your Halvex Tarvolin program folder."),
            QStringLiteral("The runTarvolin.command script could not be found in %1.").arg(path)};
}

Alert propertiesMissing(const QString& path) {
    return {QStringLiteral("Please select a valid Halvex Tarvolin program folder."),
            QStringLiteral("The config/tarvolin.properties file could not be found in %1.").arg(path)};
}

TEST_F(FolderChecks, FolderTableGivesTheFirstFailingTestOnly) {
    struct Case {
        const char* name;
        ProductFolder::Contents contents;
        bool scriptIsFolder;
        const char* suffix; // appended to the folder's path as the user would have it
        bool valid;
        bool scriptAlert;
    };
    // An empty script name leaves the script out and an absent properties text leaves that file
    // out; the default contents have both. With neither file, the script's warning alone is
    // expected.
    const Case cases[] = {
        {"neither file", {QString(), std::nullopt, false}, false, "", false, true},
        {"script only", {QStringLiteral("record.sh"), std::nullopt, false}, false, "", false, false},
        {"both files", {}, false, "", true, false},
        {"start script is a folder", {QString(), QByteArray("x=y\n"), false}, true, "", true, false},
        {"trailing slash, both files", {}, false, "/", true, false},
        {"trailing slash, no script", {QString(), QByteArray("x=y\n"), false}, false, "/", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProductFolder folder(c.contents);
        // A folder of the script's name passes, since the row expects a valid result.
        if (c.scriptIsFolder)
            QDir().mkpath(folder.file(QStringLiteral("/runTarvolin.command")));
        const QString path = folder.path() + QLatin1String(c.suffix);
        // The recorder is shared by all rows, so an earlier row's warning would be counted again.
        dialogs.alerts.clear();
        EXPECT_EQ(delegate.isTarvolinInstallPath(path), c.valid);
        if (c.valid) {
            EXPECT_TRUE(dialogs.alerts.empty());
        } else {
            ASSERT_EQ(dialogs.alerts.size(), 1u);
            EXPECT_EQ(dialogs.alerts[0], c.scriptAlert ? scriptMissing(path) : propertiesMissing(path));
        }
    }
}

TEST_F(FolderChecks, RunnerIsAvailableOnlyWithAStoredFolderThatHasItsPage) {
    EXPECT_FALSE(delegate.isRunnerAvailable()); // nothing stored
    ProductFolder without;
    delegate.prefs.setValue(without.path(), keys::tarvolinBasePath);
    EXPECT_FALSE(delegate.isRunnerAvailable());
    // An empty properties file is enough here: the answer depends on the page.
    ProductFolder with({QStringLiteral("record.sh"), QByteArray(), true});
    delegate.prefs.setValue(with.path(), keys::tarvolinBasePath);
    EXPECT_TRUE(delegate.isRunnerAvailable());
    with.remove(QStringLiteral("/web/runner/runner.html")); // nothing is cached
    EXPECT_FALSE(delegate.isRunnerAvailable());
    EXPECT_TRUE(dialogs.alerts.empty());
}

TEST_F(FolderChecks, MessageBoxPassesAnAbsentDescriptionOn) {
    EXPECT_TRUE(delegate.messageBox(QStringLiteral("Headline only")));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0], (Alert{QStringLiteral("Headline only"), std::nullopt}));
}

} // namespace
} // namespace tarvolin
