/*
 * Checks what an AppDelegate holds right after construction: its texts, browser table, home page
 * address, menu items and window controls. The fixture builds a new delegate for every test from
 * two recording test doubles, so no state passes from one test to the next. The tests only read
 * members, which means that the values seen are those left by the constructor, before a menu is
 * built or a service started.
 */
#include "core/AppDelegate.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

class Constants : public testing::Test {
protected:
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    // Constructed from the two members above, so it has to come after them: members are
    // initialised in the order of their declaration and destroyed in reverse.
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(Constants, AboutTextIsThreeParagraphsEachFollowedByAnEmptyLine) {
    // Text that ends with the separator yields an empty last part, so three paragraphs split into
    // four: "a\n\nb\n\nc\n\n" gives a, b, c and an empty string.
    const QStringList parts = delegate.appAbout.split(QStringLiteral("\n\n"));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[0], QStringLiteral("Launcher for Tarvolin"));
    EXPECT_EQ(parts[1], QStringLiteral("Version 0.9.3, 2017-08-22"));
    EXPECT_FALSE(parts[2].isEmpty());
    EXPECT_FALSE(parts[2].contains(u'\n'));
    EXPECT_EQ(parts[3], QString()); // ends with two line feeds
}

// On macOS the three browsers it has; on Linux the three it can have (no Safari there).
TEST_F(Constants, BrowserTableHoldsThisSystemsBrowsersInOrder) {
    // An ASSERT, because the loop below indexes entries 0 to 2 and must not run on a shorter
    // table.
    ASSERT_EQ(delegate.supportedBrowsers.size(), 3u);
#ifdef Q_OS_MACOS
    const std::pair<const char*, const char*> expected[] = {
        {"Safari", "com.apple.Safari"}, {"Firefox", "org.mozilla.firefox"}, {"Chrome", "com.google.Chrome"}};
#else
    const std::pair<const char*, const char*> expected[] = {
        {"Firefox", "org.mozilla.firefox"}, {"Chrome", "com.google.Chrome"}, {"Chromium", "org.chromium.Chromium"}};
#endif
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(delegate.supportedBrowsers[i].name, QLatin1String(expected[i].first));
        EXPECT_EQ(delegate.supportedBrowsers[i].id, QLatin1String(expected[i].second));
    }
}

TEST_F(Constants, HomePageIsAnAbsoluteWebAddress) {
    // Strict mode makes a malformed address invalid, where the default tolerant mode would try to
    // correct it.
    const QUrl url(delegate.homePageUrl, QUrl::StrictMode);
    EXPECT_TRUE(url.isValid());
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_FALSE(url.host().isEmpty());
}

TEST_F(Constants, InitialMembersBeforeTheMenuIsBuilt) {
    EXPECT_FALSE(delegate.statusBarItem->isVisible()); // a placeholder, shown nowhere
    EXPECT_FALSE(delegate.tarvolinService->isRunning());
    EXPECT_EQ(delegate.tarvolinService->state(), ServiceProcess::State::Unlaunched);
    const MenuItem* items[] = {&delegate.menuItemService, &delegate.menuItemConsole,   &delegate.menuItemTarvolin,
                               &delegate.menuItemRunner,  &delegate.menuItemScheduler, &delegate.menuItemPrefs,
                               &delegate.menuItemQuit};
    // Compares each pair once, by address and not by title, since all the titles are still empty.
    for (std::size_t i = 0; i < std::size(items); ++i) {
        EXPECT_TRUE(items[i]->title().isEmpty());
        for (std::size_t j = i + 1; j < std::size(items); ++j)
            EXPECT_NE(items[i], items[j]);
    }
    EXPECT_TRUE(delegate.menu->actions().isEmpty());
    // Every outlet is connected to the loaded window description.
    EXPECT_TRUE(delegate.window && delegate.BasePath && delegate.BasePathSelector && delegate.optionClientBrowser &&
                delegate.optionStartServiceOnLaunch && delegate.optionOpenSchedulerClient && delegate.aboutText &&
                delegate.homePage);
}

} // namespace
} // namespace tarvolin
