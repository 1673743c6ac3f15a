// What makes the Preferences window usable for everyone, shown offscreen: a link that reads on light
// and dark windows alike, a visible focus on every control a person can tab to, addresses and paths
// left to right in a right-to-left layout, and the choice of the language to show.
#include "app/Translations.h"
#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"
#include "ui/LinkButton.h"
#include "ui/PreferencesWindow.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Starts from the application's own palette, so the roles not set here keep the platform's
// colours. setColor without a colour group sets active, inactive and disabled alike, so the
// window's state does not change what is measured.
QPalette paletteWithWindow(const QColor& window, const QColor& text, const QColor& link) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, window); // whatever fills the window's background, it is this colour
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Link, link);
    return palette;
}

// One palette to draw the link on. The name becomes the suffix of the test's name, so it must be
// unique and hold no spaces; light marks the themes where the link must stay exactly pure blue.
struct Theme {
    const char* name;
    QColor window;
    QColor text;
    QColor link;
    bool light;
};

// The palette belongs to the whole application, so it is saved and put back around each theme. The
// delegate is constructed before SetUp runs, but awakeFromNib is left to the test body, by which
// time the theme's palette is in place. It is declared after dialogs and workspace because it is
// built from them and must be destroyed first.
class LinkOnTheme : public testing::TestWithParam<Theme> {
protected:
    void SetUp() override {
        before_ = QApplication::palette();
        QApplication::setPalette(paletteWithWindow(GetParam().window, GetParam().text, GetParam().link));
    }
    void TearDown() override {
        delegate.applicationWillTerminate();
        QApplication::setPalette(before_);
    }

    QPalette before_;
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

// Checks the link twice: by the colours of the palettes, then by the pixels it really draws, since
// a style could ignore the palette.
TEST_P(LinkOnTheme, TheLinkReadsOnTheWindowItIsDrawnOn) {
    delegate.awakeFromNib();
    delegate.applicationDidFinishLaunching();
    delegate.window->show();
    // The cast gives null if homePage is not a LinkButton, and the assertion then ends the test
    // before link is used.
    auto* link = qobject_cast<LinkButton*>(delegate.homePage.data());
    ASSERT_NE(link, nullptr);
    // A flat button is drawn on its window: the colours are the window's and the link's own.
    const QColor background = delegate.window->palette().color(QPalette::Window);
    const QColor drawn = link->palette().color(QPalette::ButtonText);
    EXPECT_EQ(background, GetParam().window);
    EXPECT_GE(contrastRatio(drawn, background), readableContrast) << qPrintable(drawn.name());
    if (GetParam().light)
        EXPECT_EQ(drawn, QColor(0, 0, 255)); // the blue the link has always had, where it reads
    // Pure blue has hue 240. The two dark themes' link colours have hues of about 204 and 217, so
    // lightening one must not push it out of 200 to 250. A grey would fail too, as its hue is -1.
    EXPECT_GE(drawn.hue(), 200) << "still a blue: " << qPrintable(drawn.name());
    EXPECT_LE(drawn.hue(), 250) << "still a blue: " << qPrintable(drawn.name());

    // And it is what reaches the screen: the underline is drawn in that colour.
    const QImage image = link->grab().toImage();
    // Only exact matches count: smoothed edges of letters blend into the background and are left
    // out. Both sides of the comparison are opaque, so alpha plays no part in it.
    int inLinkColour = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inLinkColour += QColor(image.pixel(x, y)).rgb() == drawn.rgb();
    EXPECT_GT(inLinkColour, 20);
}

// The dark themes share a window but differ in their link. (41, 128, 185) reaches a contrast of
// only about 3.8 there and has to be lightened, while (138, 180, 248) reaches about 7.7 and can be
// used as it is.
INSTANTIATE_TEST_SUITE_P(
    Themes, LinkOnTheme,
    testing::Values(Theme{"light", QColor(239, 239, 239), QColor(Qt::black), QColor(0, 0, 255), true},
                    Theme{"white", QColor(Qt::white), QColor(Qt::black), QColor(0, 0, 255), true},
                    Theme{"dark", QColor(34, 32, 32), QColor(230, 230, 230), QColor(41, 128, 185), false},
                    Theme{"darkWithReadableLink", QColor(34, 32, 32), QColor(230, 230, 230), QColor(138, 180, 248),
                          false}),
    [](const auto& info) { return info.param.name; });

// Tests the choice of colour without a window: first a palette link that reads, which must come
// back unchanged, then one that does not, which must be lightened just enough.
TEST(LinkColour, AReadableLinkColourOfThePaletteIsTakenWherePureBlueDoesNotRead) {
    const QColor dark(34, 32, 32);
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance. Blue has 0.0722 and
    // this dark about 0.0148, which gives 0.1222 / 0.0648, or about 1.9.
    EXPECT_LT(contrastRatio(QColor(0, 0, 255), dark), 2.0); // why pure blue will not do there
    EXPECT_EQ(linkColourOn(dark, QColor(138, 180, 248)), QColor(138, 180, 248));
    const QColor lightened = linkColourOn(dark, QColor(41, 128, 185)); // the palette's own reads too poorly
    EXPECT_GE(contrastRatio(lightened, dark), readableContrast);
    EXPECT_LT(contrastRatio(lightened, dark), readableContrast + 0.2); // no lighter than it must be
    // Fixes the scale by known values: white on black is 1.05 / 0.05 = 21, and white on pure blue
    // 1.05 / 0.1222 = 8.59. Without them, a wrong contrastRatio could agree with itself in the
    // checks above.
    EXPECT_NEAR(contrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    EXPECT_NEAR(contrastRatio(QColor(0, 0, 255), Qt::white), 8.59, 0.01);
}

// Shows the window and waits until it is active, because keyboard focus needs an active window and
// activation arrives through the event loop. If the wait fails, the assertion in SetUp skips the
// test body, but TearDown still ends the delegate.
class Window : public testing::Test {
protected:
    void SetUp() override {
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching();
        delegate.window->show();
        delegate.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(delegate.window));
    }
    void TearDown() override { delegate.applicationWillTerminate(); }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    AppDelegate delegate{dialogs, workspace};
};

// Walks the ring of Tab stops once, from the control that has the focus at first until it comes
// round again, and compares two pictures of each control.
TEST_F(Window, EveryControlShowsWhenItHasTheFocus) {
    QWidget* first = delegate.window->focusWidget();
    ASSERT_NE(first, nullptr);
    QWidget* current = first;
    // Also bounds the walk: if Tab never leads back to the first control, the loop ends after 30
    // steps instead of running for ever, and the last check fails.
    int visited = 0;
    do {
        ASSERT_NE(current, nullptr);
        // The control drawn with the keyboard focus, then without it.
        const QImage focused = current->grab().toImage();
        current->clearFocus();
        const QImage unfocused = current->grab().toImage();
        EXPECT_NE(focused, unfocused) << "no visible focus: " << current->objectName().toStdString();
        // The focus must be back before Tab is pressed, or the key would have no control to move
        // on from.
        current->setFocus(Qt::TabFocusReason);
        QTest::keyClick(delegate.window, Qt::Key_Tab);
        current = delegate.window->focusWidget();
        ++visited;
    } while (current != first && visited < 30);
    // Catches a ring that closes too early: if Tab left the focus where it was, the loop would end
    // after one visit with current equal to first.
    EXPECT_GE(visited, 10);
    EXPECT_EQ(current, first);
}

// The key goes to a checkbox, not to the window, so this also shows that a focused control does
// not keep Escape to itself.
TEST_F(Window, EscapeClosesIt) {
    delegate.optionStartServiceOnLaunch->setFocus(Qt::TabFocusReason);
    QTest::keyClick(delegate.optionStartServiceOnLaunch, Qt::Key_Escape);
    EXPECT_FALSE(delegate.window->isVisible());
}

// The layout direction is set for the whole application, so it is turned before the delegate
// exists and turned back after the inner block has destroyed it. Later tests then start left to
// right.
TEST(RightToLeft, AddressesAndPathsStayLeftToRight) {
    QApplication::setLayoutDirection(Qt::RightToLeft);
    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    {
        AppDelegate delegate{dialogs, workspace};
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching();
        EXPECT_EQ(delegate.window->layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(delegate.BasePath->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(delegate.homePage->layoutDirection(), Qt::LeftToRight);
        // In a sentence, a path is isolated as left-to-right text.
        delegate.isTarvolinInstallPath(QStringLiteral("/nowhere/tarvolin"));
        ASSERT_EQ(dialogs.alerts.size(), 2u); // the first run's, then this one
        // U+2066 opens a left-to-right isolate and U+2069 closes it, so the slashes of the path
        // keep their order inside right-to-left text.
        EXPECT_TRUE(dialogs.alerts[1].description->contains(QStringLiteral("\u2066/nowhere/tarvolin\u2069")));
        delegate.applicationWillTerminate();
    }
    QApplication::setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(leftToRight(QStringLiteral("/a/b")), QStringLiteral("/a/b")); // unchanged where all is left to right
}

// The wanted languages stand in order of preference. An empty shown means that no translation is
// to be installed and the source texts stay.
struct LanguageCase {
    const char* name;
    QStringList wanted;
    std::optional<QString> shown;
};

class Language : public testing::TestWithParam<LanguageCase> {};

// Wanted names use a hyphen and translated ones an underscore, so pt-BR has to find pt_BR.
TEST_P(Language, TheFirstWantedLanguageThatIsTranslatedIsShownAndEnglishNeedsNothing) {
    const QStringList translated{QStringLiteral("de"), QStringLiteral("pt_BR")};
    EXPECT_EQ(translations::chooseLanguage(GetParam().wanted, translated), GetParam().shown);
}

// For fr-FR, fr, de-CH the first two have no translation and the third falls back from its region
// to de. With en-GB before de-DE the search ends at English, although German is there. A region is
// never swapped for another: pt-PT and pt do not get pt_BR.
INSTANTIATE_TEST_SUITE_P(Cases, Language,
                         testing::Values(LanguageCase{"german", {"de-DE", "de"}, QStringLiteral("de")},
                                         LanguageCase{"austrianFallsBackToGerman", {"de-AT"}, QStringLiteral("de")},
                                         LanguageCase{"englishFirst", {"en-GB", "de-DE"}, std::nullopt},
                                         LanguageCase{"cLocale", {"C"}, std::nullopt},
                                         LanguageCase{
                                             "untranslatedThenGerman", {"fr-FR", "fr", "de-CH"}, QStringLiteral("de")},
                                         LanguageCase{"noneFits", {"fr-FR", "ja"}, std::nullopt},
                                         LanguageCase{"regionalTranslation", {"pt-BR"}, QStringLiteral("pt_BR")},
                                         LanguageCase{"otherRegionNotServed", {"pt-PT", "pt"}, std::nullopt},
                                         LanguageCase{"nothingWanted", {}, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST(Translations, GermanIsCarriedAndLoadsWithQtsOwn) {
    EXPECT_TRUE(translations::translatedLanguages().contains(QStringLiteral("de")));
    {
        // Lives only in this block. Its end takes the German texts away again, which the check for
        // the plain "Quit" below relies on.
        const translations::Installed german({QStringLiteral("de-DE")});
        EXPECT_EQ(german.language(), QStringLiteral("de"));
        EXPECT_EQ(QCoreApplication::translate("tarvolin::AppDelegate", "Quit"), QStringLiteral("Beenden"));
        // This text comes from Qt's own catalogue, not the application's, so both must have been
        // loaded.
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    }
    const translations::Installed english({QStringLiteral("en-US")});
    EXPECT_FALSE(english.language());
    EXPECT_EQ(QCoreApplication::translate("tarvolin::AppDelegate", "Quit"), QStringLiteral("Quit"));
}

} // namespace
} // namespace tarvolin
