/*
 * Runs browser detection and address opening against desktop entries written for each case, from
 * the preferences list down to the fake browser's record of its arguments. The entries are added
 * and indexed first, then fillBrowserPopup() reads them into the list, and the open methods
 * combine the list's current choice with an address stored in the settings. A success is read from
 * the log of the entries, a failure from the notices that the recording dialogs collect. The
 * catalogue and address functions are also tested directly, without a delegate.
 */
#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/GioWorkspace.h"
#include "support/DesktopEntries.h"
#include "support/RecordingDialogs.h"
#include "support/Wait.h"

#include <QStandardItemModel>
#include <QThread>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using test::waitFor;

// Each case runs in a process of its own, so the desktop's index is read fresh.
class BrowserDetection : public testing::TestWithParam<std::pair<QStringList, std::array<bool, 3>>> {};

// The catalogue's items, which follow the default browser's.
std::array<bool, 3> enabledItems(AppDelegate& delegate) {
    // The enabled flag sits on the items of a standard item model, so the cast has to succeed;
    // with another kind of model it would give null and the loop would crash.
    auto* model = qobject_cast<QStandardItemModel*>(delegate.optionClientBrowser->model());
    std::array<bool, 3> enabled{};
    // Row 0 is "Default browser", hence the shift by one: enabled[0] is row 1, Firefox, and
    // enabled[2] is row 3, Chromium.
    for (int i = 0; i < 3; ++i)
        enabled[std::size_t(i)] = model->item(i + 1)->isEnabled();
    return enabled;
}

// Each parameter pairs the desktop ids to install with the flags expected for Firefox, Chrome and
// Chromium. The list keeps its four rows whatever is installed; only the flags change.
TEST_P(BrowserDetection, TheListHoldsTheCatalogueWithTheInstalledOnesEnabled) {
    test::DesktopEntries entries;
    for (const QString& id : GetParam().first)
        entries.addBrowser(id);
    // An application that is no browser is always present, so the case with no browser ids still
    // has an entry to pass over, and the count of four shows that it adds no row.
    entries.addOther(QStringLiteral("editor.desktop"));
    // Indexing comes after the last entry is added and before the list is filled, so that the
    // lookup finds the finished set.
    entries.index();

    test::RecordingDialogs dialogs;
    GioWorkspace workspace;
    AppDelegate delegate(dialogs, workspace);
    for (int run = 0; run < 2; ++run) { // a second fill gives the same list, without duplicates
        delegate.fillBrowserPopup();
        // This has to stop the test when it fails: enabledItems() reads rows 1 to 3 without a
        // check, and a missing row would be a null item.
        ASSERT_EQ(delegate.optionClientBrowser->count(), 4);
        EXPECT_EQ(delegate.optionClientBrowser->itemText(0), QStringLiteral("Default browser"));
        // Safari cannot exist on Linux, so it is not offered.
        EXPECT_EQ(delegate.optionClientBrowser->itemText(1), QStringLiteral("Firefox"));
        EXPECT_EQ(delegate.optionClientBrowser->itemText(2), QStringLiteral("Chrome"));
        EXPECT_EQ(delegate.optionClientBrowser->itemText(3), QStringLiteral("Chromium"));
        EXPECT_EQ(enabledItems(delegate), GetParam().second);
        // The default browser is always there to choose, and chosen until the user picks another.
        auto* model = qobject_cast<QStandardItemModel*>(delegate.optionClientBrowser->model());
        // enabledItems() leaves row 0 out, so its flag is checked here on its own, also for the
        // desktops where no browser is found.
        EXPECT_TRUE(model->item(0)->isEnabled());
        EXPECT_EQ(delegate.optionClientBrowser->currentIndex(), 0);
    }
}

using Ids = QStringList;
// The positions follow the catalogue's order, which is that of list rows 1 to 3: Firefox, Chrome,
// Chromium.
constexpr std::array<bool, 3> noneEnabled{false, false, false};
constexpr std::array<bool, 3> firefoxEnabled{true, false, false};
constexpr std::array<bool, 3> chromeEnabled{false, true, false};
constexpr std::array<bool, 3> chromiumEnabled{false, false, true};

// One browser goes by several desktop ids, and each of them must enable the same row; two ids of
// Firefox together still enable just that one. The generator names the cases by position, so the
// first is "case0" and the one with all three browsers "case12". A pair inserted in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Desktops, BrowserDetection,
    testing::Values(std::pair{Ids{}, noneEnabled}, std::pair{Ids{"org.mozilla.firefox.desktop"}, firefoxEnabled},
                    std::pair{Ids{"firefox.desktop"}, firefoxEnabled},
                    std::pair{Ids{"firefox-esr.desktop"}, firefoxEnabled},
                    std::pair{Ids{"firefox_firefox.desktop"}, firefoxEnabled},
                    std::pair{Ids{"firefox.desktop", "firefox-esr.desktop"}, firefoxEnabled},
                    std::pair{Ids{"google-chrome.desktop"}, chromeEnabled},
                    std::pair{Ids{"com.google.Chrome.desktop"}, chromeEnabled},
                    std::pair{Ids{"chromium.desktop"}, chromiumEnabled},
                    std::pair{Ids{"chromium-browser.desktop"}, chromiumEnabled},
                    std::pair{Ids{"org.chromium.Chromium.desktop"}, chromiumEnabled},
                    std::pair{Ids{"chromium_chromium.desktop"}, chromiumEnabled},
                    std::pair{Ids{"google-chrome.desktop", "chromium.desktop", "firefox.desktop"},
                              std::array<bool, 3>{true, true, true}},
                    std::pair{Ids{"org.mozilla.Firefox.desktop"}, noneEnabled}, // differs in case only
                    std::pair{Ids{"Chromium.desktop", "epiphany.desktop", "safari.desktop"}, noneEnabled}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// installedBrowsers() takes application ids, without the ".desktop" ending, and returns its flags
// in catalogue order.
TEST(BrowserCatalogue, MatchingIsExactAndRepeatsChangeNothing) {
    const auto& catalogue = browserCatalogue();
    EXPECT_EQ(installedBrowsers(catalogue, {"org.mozilla.firefox", "org.mozilla.firefox"}), firefoxEnabled);
    // Three near misses in one call: other case, a leading space and an extra character at the
    // end. Trimming, folding case or comparing prefixes would each enable Firefox here.
    EXPECT_EQ(installedBrowsers(catalogue, {"ORG.MOZILLA.FIREFOX", " org.mozilla.firefox", "org.mozilla.firefox2"}),
              noneEnabled);
    // Chrome is named before Firefox, yet the flags come out in catalogue order, and the Safari
    // id, which has no row, is passed over.
    EXPECT_EQ(installedBrowsers(catalogue, {"com.google.Chrome", "com.apple.Safari", "org.mozilla.firefox"}),
              (std::array<bool, 3>{true, true, false}));
    EXPECT_EQ(installedBrowsers(catalogue, {"org.chromium.Chromium", "com.apple.Safari"}), chromiumEnabled);
    // A known desktop id is translated to the application id that the catalogue uses; an unknown
    // one, as epiphany below, just loses its ending.
    EXPECT_EQ(GioWorkspace::applicationIdForDesktopId(QStringLiteral("chromium.desktop")),
              QStringLiteral("org.chromium.Chromium"));
    EXPECT_EQ(GioWorkspace::applicationIdForDesktopId(QStringLiteral("epiphany.desktop")), QStringLiteral("epiphany"));
    EXPECT_TRUE(GioWorkspace::desktopIdsForApplicationId(QStringLiteral("com.apple.Safari")).isEmpty());
}

// addressProblem() tells apart a text that is no web address and one whose only trouble is the
// port, because the user is given a different reason for each.
TEST(BrowserCatalogue, OnlyAbsoluteWebAddressesGoToABrowser) {
    // The accepted forms include a scheme in any case, a colon with no port after it, and leading
    // zeros: "0000065535" counts by its value, 65535, not by its length.
    for (const char* text :
         {"http://h/", "https://127.0.0.1:8765/tarvolin/?a=b#c", "HTTP://Example.COM:80/x", "hTtPs://h", "http://h:/",
          "http://h:65535/", "http://h:0000065535/", "http://[::1]:8080/tarvolin", "http://user:pw@h:8080/",
          "http://bücher.example/straße?q=ä#ü", "https://例え.テスト/"})
        EXPECT_EQ(addressProblem(QString::fromUtf8(text)), AddressProblem::None) << text;
    // Besides other schemes and missing hosts, this holds texts that look like command line
    // options, and web addresses with direction marks such as U+202E or noncharacters such as
    // U+FDD0, which are refused although scheme and host are in order.
    for (const char* text : {"file:///etc/passwd",
                             "javascript:alert(1)",
                             "-remote",
                             "--headless",
                             "/tarvolin",
                             "//h/tarvolin",
                             "ftp://h/",
                             "http:/x",
                             "mailto:a@b",
                             "http://",
                             "http://:80/",
                             "http://u@/",
                             "https:",
                             "http://h /",
                             "httpx://h/",
                             "",
                             "http://[::1/",
                             "http://a@b@h/",
                             "http://h/a\u202Eb",
                             "http://h/\u200F",
                             "http://h/\u2066",
                             "http://h/\uFDD0",
                             "http://h/\U0001FFFE",
                             "ftp://bücher.example/",
                             "httpß://h/"})
        EXPECT_EQ(addressProblem(QString::fromUtf8(text)), AddressProblem::NotWeb) << text;
    // 65536 is the first port past the limit. The last one does not fit in 32 bits, so a parser
    // that let the number wrap round could take it for a valid port.
    for (const char* text : {"http://h:99999/", "http://h:65536", "https://[::1]:123456/", "http://h:99999999999999/"})
        EXPECT_EQ(addressProblem(QString::fromLatin1(text)), AddressProblem::PortTooLarge) << text;
    EXPECT_FALSE(parseAddress(QStringLiteral("not a web address")));
    EXPECT_FALSE(parseAddress(QString()));
    EXPECT_TRUE(parseAddress(QStringLiteral("https://www.example.com/")));
}

// Opening addresses through real desktop entries: Firefox and Chromium are fakes that record their
// arguments; Chromium is the user's default.
class OpenClients : public testing::Test {
protected:
    // Chrome is left out on purpose, so that one test can choose a browser that is not installed.
    // The delegate, a member, exists before these entries do; the list therefore has to be filled
    // here, after indexing.
    void SetUp() override {
        entries.addBrowser(QStringLiteral("firefox-esr.desktop"));
        entries.addBrowser(QStringLiteral("chromium.desktop"));
        entries.setDefault(QStringLiteral("chromium.desktop"));
        entries.index();
        delegate.fillBrowserPopup();
    }
    // This can also pick a disabled row such as Chrome, since setCurrentIndex() does not look at
    // the flag. A title that is not in the list gives -1 and leaves nothing selected.
    void choose(const QString& title) {
        delegate.optionClientBrowser->setCurrentIndex(delegate.optionClientBrowser->findText(title));
    }
    // The result of the wait is ignored: after 10 seconds the log is returned as it is, and the
    // caller's comparison then fails showing what did arrive. Launches beyond the expected number
    // show up there too.
    QStringList launches(int expected) {
        waitFor([&] { return entries.log().filter(QStringLiteral("launch ")).size() >= expected; }, 10s);
        return entries.log();
    }
    /// Gives a launch that should not happen the time to happen.
    QStringList nothingLaunched() {
        QThread::msleep(700);
        return entries.log();
    }

    // The delegate is built from the dialogs and the workspace, so it is declared after them and
    // destroyed before them.
    test::DesktopEntries entries;
    test::RecordingDialogs dialogs;
    GioWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(OpenClients, NoChoiceOpensWithTheDefaultBrowser) {
    delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/tarvolin/"), keys::tarvolinUrl);
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(launches(1), (QStringList{"launch chromium 1", "arg http://127.0.0.1:8765/tarvolin/"}));
    EXPECT_TRUE(dialogs.notices.empty());
}

// The choice moves away from row 0 and back, so a choice of Firefox that stayed in force would
// show as a launch of firefox-esr.
TEST_F(OpenClients, ChoosingTheDefaultBrowserAgainOpensWithTheDefault) {
    choose(QStringLiteral("Firefox"));
    choose(QStringLiteral("Default browser"));
    delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/tarvolin/"), keys::tarvolinUrl);
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(launches(1), (QStringList{"launch chromium 1", "arg http://127.0.0.1:8765/tarvolin/"}));
}

TEST_F(OpenClients, TheChosenBrowserOpensItAlthoughAnotherIsTheDefault) {
    choose(QStringLiteral("Firefox"));
    delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/scheduler/"), keys::schedulerUrl);
    delegate.openScheduler(&delegate);
    EXPECT_EQ(launches(1), (QStringList{"launch firefox-esr 1", "arg http://127.0.0.1:8765/scheduler/"}));
    EXPECT_TRUE(dialogs.notices.empty());
}

// Chromium is installed and the default, so an empty log shows that the launcher does not fall
// back to it when the chosen browser is missing.
TEST_F(OpenClients, AChosenBrowserThatIsNotInstalledOpensNothingAnywhereAndSaysSo) {
    choose(QStringLiteral("Chrome"));
    delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/tarvolin/"), keys::tarvolinUrl);
    delegate.openTarvolin(&delegate);
    EXPECT_TRUE(nothingLaunched().isEmpty());
    ASSERT_EQ(dialogs.notices.size(), 1u);
    EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("The address could not be opened"));
    EXPECT_EQ(dialogs.notices[0].description,
              QStringLiteral("http://127.0.0.1:8765/tarvolin/ could not be opened: Chrome, the browser chosen in "
                             "Preferences, is not installed. Choose another browser there, or \"Default browser\"."));
}

// The address holds what a decode and encode round trip tends to change: %20, an escaped two-byte
// letter, a plus, a semicolon, and a slash and question mark inside the fragment.
TEST_F(OpenClients, QueryAndFragmentArriveByteForByteAsOneArgument) {
    choose(QStringLiteral("Firefox"));
    const QString address = QStringLiteral("https://127.0.0.1:8765/runner/a%20b/?x=1&y=%C3%A9;z=a+b#frag/ment?q");
    delegate.prefs.setURL(address, keys::runnerUrl);
    delegate.openRunner(&delegate);
    EXPECT_EQ(launches(1), (QStringList{"launch firefox-esr 1", "arg " + address}));
}

// This needs settings in which runnerUrl was never stored. The test before it stores one, so the
// two must not share settings.
TEST_F(OpenClients, AMissingAddressOpensNothingInSilence) {
    delegate.openRunner(&delegate); // never written
    EXPECT_TRUE(nothingLaunched().isEmpty());
    EXPECT_TRUE(dialogs.notices.empty()); // no address to open: nothing failed
}

// Stored, but not for a browser: nothing opens, and the user hears why.
TEST_F(OpenClients, OtherSchemesAndUnreachablePortsOpenNothingAndAreTold) {
    const struct {
        const char* address;
        const char* why;
    } cases[] = {
        {"file:///etc/passwd", "only web addresses (http or https, with a host) are opened"},
        {"javascript:alert(1)", "only web addresses (http or https, with a host) are opened"},
        {"-remote", "only web addresses (http or https, with a host) are opened"},
        {"//h/tarvolin", "only web addresses (http or https, with a host) are opened"},
        {"http://127.0.0.1:99999/scheduler/", "its port is larger than 65535, so no browser can reach it"},
    };
    for (const auto& c : cases) {
        // Cleared for each address, so that the count of one below belongs to this address alone.
        dialogs.notices.clear();
        delegate.prefs.setURL(QString::fromLatin1(c.address), keys::schedulerUrl);
        delegate.openScheduler(&delegate);
        ASSERT_EQ(dialogs.notices.size(), 1u) << c.address;
        EXPECT_EQ(dialogs.notices[0].message, QStringLiteral("The address could not be opened"));
        EXPECT_TRUE(dialogs.notices[0].description->startsWith(
            QString::fromLatin1(c.address) + QStringLiteral(" could not be opened: ") + QString::fromLatin1(c.why)))
            << qPrintable(*dialogs.notices[0].description);
    }
    // The log covers the whole test, so one wait at the end checks all the addresses together.
    EXPECT_TRUE(nothingLaunched().isEmpty());
}

// GIO hands the text to the browser as one argument, exactly as stored: case, escapes and all.
TEST_F(OpenClients, TheStoredTextReachesTheBrowserUnchanged) {
    // Parsing and writing out again could lower the case of scheme and host, or turn %41 into "A";
    // the stored text has to bypass that.
    const QString address = QStringLiteral("HTTP://Example.COM:80/tarvolin/%7eb?q=%41");
    delegate.prefs.setURL(address, keys::tarvolinUrl);
    choose(QStringLiteral("Firefox"));
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(launches(1), (QStringList{"launch firefox-esr 1", "arg " + address}));
    choose(QStringLiteral("Default browser")); // the scheme's case does not hide its handler
    delegate.openTarvolin(&delegate);
    // The log keeps the first launch, so the second adds its two lines after it, with the same
    // address.
    EXPECT_EQ(launches(2),
              (QStringList{"launch firefox-esr 1", "arg " + address, "launch chromium 1", "arg " + address}));
    EXPECT_TRUE(dialogs.notices.empty());
}

// No browser was chosen, so the link goes to the default one, without any address from the
// settings.
TEST_F(OpenClients, TheHomePageLinkOpensTheHomePage) {
    delegate.homePagePressed(delegate.homePage);
    EXPECT_EQ(launches(1), (QStringList{"launch chromium 1", "arg " + delegate.homePageUrl}));
}

// Desktops on which an address cannot be opened. Each request is told once, with the reason.
class OpenFailures : public testing::Test {
protected:
    // Each test adds and indexes its entries before calling this, because the list is filled here
    // and not in a SetUp().
    void open(const char* chosen) {
        delegate.fillBrowserPopup();
        delegate.optionClientBrowser->setCurrentIndex(
            delegate.optionClientBrowser->findText(QString::fromLatin1(chosen)));
        delegate.prefs.setURL(QStringLiteral("http://127.0.0.1:8765/tarvolin/"), keys::tarvolinUrl);
        delegate.openTarvolin(&delegate);
    }

    test::DesktopEntries entries;
    test::RecordingDialogs dialogs;
    GioWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

TEST_F(OpenFailures, NoBrowserForWebAddressesIsToldAtEveryAttempt) {
    entries.addOther(QStringLiteral("editor.desktop"));
    entries.index();
    const test::Alert expected{QStringLiteral("The address could not be opened"),
                               QStringLiteral("http://127.0.0.1:8765/tarvolin/ could not be opened: no web browser is "
                                              "installed to open web addresses. Install one, then try again.")};
    open("Default browser");
    EXPECT_EQ(dialogs.notices, std::vector<test::Alert>{expected});
    // The list and the stored address are still in place from open(), so this is a plain second
    // request. It must add an equal notice rather than count as already told.
    delegate.openTarvolin(&delegate);
    EXPECT_EQ(dialogs.notices, (std::vector<test::Alert>{expected, expected}));
    EXPECT_TRUE(entries.log().isEmpty());
}

// The browser is installed, so unlike a missing one it gets past the check of the choice and fails
// only when it is started.
TEST_F(OpenFailures, AChosenBrowserThatCannotStartIsToldWithTheDesktopsReason) {
    entries.addBrowserThatCannotStart(QStringLiteral("firefox-esr.desktop"));
    entries.index();
    open("Firefox");
    ASSERT_EQ(dialogs.notices.size(), 1u);
    const QString text = *dialogs.notices[0].description;
    EXPECT_TRUE(text.startsWith(
        QStringLiteral("http://127.0.0.1:8765/tarvolin/ could not be opened: Firefox could not be started (")))
        << qPrintable(text);
    // The folder's name is not part of the launcher's own sentence, so finding it shows that the
    // system's reason was passed on in the brackets.
    EXPECT_TRUE(text.contains(entries.missingFolder())) << qPrintable(text); // GIO's own words
}

TEST_F(OpenFailures, ADefaultBrowserThatCannotStartIsTold) {
    entries.addBrowserThatCannotStart(QStringLiteral("chromium.desktop"));
    entries.setDefault(QStringLiteral("chromium.desktop"));
    entries.index();
    open("Default browser");
    ASSERT_EQ(dialogs.notices.size(), 1u);
    // With no browser chosen, the notice speaks of "the default web browser" and does not name
    // Chromium.
    EXPECT_TRUE(dialogs.notices[0].description->startsWith(QStringLiteral(
        "http://127.0.0.1:8765/tarvolin/ could not be opened: the default web browser could not be started (")))
        << qPrintable(*dialogs.notices[0].description);
}

} // namespace
} // namespace tarvolin
