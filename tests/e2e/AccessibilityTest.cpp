// The real launcher's windows as a screen reader and a keyboard user meet them: every control's role,
// name and state over the accessibility bus, the Tab order against what is on screen, and the keys.
// And the launcher in the user's language: German where German is asked for, the English texts
// exactly as written in the C locale.
#include "core/Prefs.h"
#include "core/SettingsKeys.h"
#include "e2e/Desktop.h"
#include "support/DesktopEntries.h"
#include "support/ProductFolder.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvolin {
namespace {

using namespace std::chrono_literals;
using e2e::Control;
using test::ProductFolder;
using test::waitFor;
namespace atspi = e2e::atspi;

// Each colon in the values reaches the file as `\:`, the escaped form that Java properties files
// use, so the C++ text needs two backslashes for every one written.
const QByteArray properties = "MAIN_URL=http\\://127.0.0.1\\:8765/tarvolin/\n"
                              "MAIN_SCHEDULER_URL=http\\://127.0.0.1\\:8765/scheduler/\n";
// The address comes from the build's definitions, not from this test. It is compared twice: as the
// link's description on the accessibility bus and as the argument the browser was started with.
const QString homePageUrl = QStringLiteral(TARVOLIN_HOME_PAGE_URL);

// Text for failure messages: one line per control with role, name, description and the state bits
// in hexadecimal, so a lookup that finds nothing shows what was there instead.
std::string describe(const std::vector<Control>& controls) {
    std::string text;
    for (const Control& control : controls)
        text += (control.role + QStringLiteral(" | ") + control.name + QStringLiteral(" | ") + control.description +
                 QStringLiteral(" | ") + QString::number(control.states, 16) + u'\n')
                    .toStdString();
    return text;
}

// Inside this class and its tests the plain name Launcher means the fixture, which is why the
// member that drives the real program is written e2e::Launcher.
class Launcher : public testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a desktop.
    // Firefox is the one browser entry added; the checks of which browsers can be chosen rest on
    // that.
    void SetUp() override {
        ASSERT_TRUE(desktop.isReady()) << "no X server or tray host";
        browsers.addBrowser(QStringLiteral("firefox-esr.desktop"));
        browsers.index();
    }

    /// A valid folder with the Runner client stored: the window shows every control it has.
    void storeValidFolder() { Prefs().setValue(folder.path(), keys::tarvolinBasePath); }

    /// Starts the launcher and opens Preferences from the tray menu.
    bool showPreferences(const QString& menuEntry = QStringLiteral("Preferences"),
                         const QString& title = QStringLiteral("Preferences")) {
        // The steps are chained so that a failed start costs no waiting. The click is repeated
        // until the menu takes it, and then the window has 10 seconds of its own to appear. The
        // window is looked up by its title, which need not equal the menu entry's text.
        return launcher.start() && waitFor([&] { return launcher.click(menuEntry); }, 15s) &&
               waitFor([&] { return launcher.window(title).has_value(); }, 10s);
    }

    // Role and name must match exactly, and the first match wins. The result points into the
    // vector passed in, so it holds only until that vector is assigned again; no match gives
    // nullptr, which callers have to test before use.
    const Control* find(const std::vector<Control>& controls, const QString& role, const QString& name) {
        const auto found = std::find_if(controls.begin(), controls.end(),
                                        [&](const Control& c) { return c.role == role && c.name == name; });
        return found == controls.end() ? nullptr : &*found;
    }

    // Construction follows this order and destruction reverses it. The desktop must stand before
    // the launcher that is built from it, and the launcher is then gone before its desktop,
    // browser entries and product folder are.
    ProductFolder folder{{QStringLiteral("record.sh"), properties, true}};
    e2e::Desktop desktop;
    test::DesktopEntries browsers;
    e2e::Launcher launcher{desktop};
};

TEST_F(Launcher, EveryControlOfPreferencesHasItsRoleNameAndState) {
    // The folder has to be stored before the start: without one the launcher opens with its
    // first-run warning instead of waiting in the tray.
    storeValidFolder();
    ASSERT_TRUE(showPreferences());
    const auto window = launcher.window(QStringLiteral("Preferences"));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->role, QStringLiteral("dialog"));
    EXPECT_EQ(window->name, QStringLiteral("Preferences"));

    // Declared outside the wait so that the snapshot which satisfied it is the one examined below.
    // The later lookups all point into this vector.
    std::vector<Control> controls;
    // The browser list learns which browsers are installed once the window shows.
    ASSERT_TRUE(waitFor([&] {
        // Every poll replaces the whole snapshot, so Firefox has to be looked up anew each time; a
        // pointer from the round before would dangle.
        controls = launcher.controlsOf(QStringLiteral("Preferences"));
        const Control* firefox = find(controls, QStringLiteral("list item"), QStringLiteral("Firefox"));
        return firefox && firefox->has(atspi::enabled);
    }));

    // What one control must report. An empty labelledBy means that the relation is not checked,
    // not that it must be absent.
    struct Expected {
        QString role;
        QString name;
        QString description;
        bool focusable;
        QString labelledBy = {};
    };
    const Expected table[] = {
        {"text", "Tarvolin program folder", "", true, "Tarvolin program folder"},
        {"push button", "Choose…", "Choose the Tarvolin program folder", true},
        {"check box", "Start Tarvolin Launcher when I log in", "", true},
        {"check box", "Start the Tarvolin service when the launcher starts", "", true},
        {"check box", "Start the service in debug mode", "", true},
        {"check box", "Open the Tarvolin client after an automatic start", "", true},
        {"check box", "Open the Runner after an automatic start", "", true},
        {"check box", "Open the Scheduler after an automatic start", "", true},
        // Qt names a combo box on Linux by its value, as GTK does; its label is its relation.
        {"combo box", "Default browser", "", true, "Open the web clients in:"},
        {"label",
         "Launcher for Tarvolin\n\nVersion 0.9.3, 2017-08-22\n\nTarvolin is a product of Halvex. This "
         "launcher comes with no warranty.",
         "", false},
        {"link", "Tarvolin home page", homePageUrl, true},
    };
    // The lookup is asserted, not merely expected, because the lines after it dereference the
    // pointer. One missing control therefore ends the test, with the list of those found.
    for (const Expected& expected : table) {
        const Control* control = find(controls, expected.role, expected.name);
        ASSERT_NE(control, nullptr) << qPrintable(expected.name) << "\n" << describe(controls);
        EXPECT_EQ(control->description, expected.description) << qPrintable(expected.name);
        EXPECT_TRUE(control->has(atspi::enabled)) << qPrintable(expected.name);
        EXPECT_TRUE(control->has(atspi::showing)) << qPrintable(expected.name);
        // Compared in both directions: the version text must stay out of the keyboard's way just
        // as surely as the check boxes must be reachable.
        EXPECT_EQ(control->has(atspi::focusable), expected.focusable) << qPrintable(expected.name);
        // The whole list is compared, so a second label attached to the same control fails as well
        // as a missing one.
        if (!expected.labelledBy.isEmpty())
            EXPECT_EQ(control->labelledBy, QStringList{expected.labelledBy}) << qPrintable(expected.name);
    }
    // The folder is shown, and read, but not edited here (Qt calls every line edit editable besides).
    const Control* path = find(controls, QStringLiteral("text"), QStringLiteral("Tarvolin program folder"));
    // The pointer needs no check of its own: the table holds this same role and name, and the loop
    // above would have ended the test had it not been found.
    EXPECT_TRUE(path->has(atspi::readOnly));
    // The hidden console option is not offered.
    const Control* console = find(controls, QStringLiteral("check box"), QStringLiteral("Show the service console"));
    EXPECT_TRUE(!console || !console->has(atspi::showing));

    // Only what is installed can be chosen, and a screen reader hears which those are.
    int browserItems = 0;
    for (const Control& item : controls) {
        if (item.role != QLatin1String("list item"))
            continue;
        ++browserItems;
        // The default entry stands for no particular browser and stays available; of the named
        // ones, just the browser added in SetUp may be chosen.
        const bool available = item.name == QLatin1String("Default browser") || item.name == QLatin1String("Firefox");
        EXPECT_EQ(item.has(atspi::enabled), available) << qPrintable(item.name);
        EXPECT_EQ(item.has(atspi::sensitive), available) << qPrintable(item.name);
    }
    // Without this count an empty list would pass the loop unexamined. Three is the default,
    // Firefox and at least one browser that is not installed.
    EXPECT_GE(browserItems, 3);
    // A browser that is not installed has to be listed and disabled, not left out.
    ASSERT_NE(find(controls, QStringLiteral("list item"), QStringLiteral("Chrome")), nullptr);
    EXPECT_FALSE(find(controls, QStringLiteral("list item"), QStringLiteral("Chrome"))->has(atspi::enabled));

    // What a screen reader was handed goes with the launcher, in order.
    ASSERT_TRUE(launcher.click(QStringLiteral("Quit")));
    // The launcher ends while the bus has just read its controls, so a crash in taking them down
    // shows here. The exit status is checked too, since the exit code means something only after a
    // normal exit.
    ASSERT_TRUE(launcher.process().waitForFinished(20000));
    EXPECT_EQ(launcher.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launcher.process().exitCode(), 0);
}

TEST_F(Launcher, AnAlertIsAnAlertNamedByItsHeadlineAndDescribedByItsText) {
    ASSERT_TRUE(launcher.start()); // no folder stored: the first run's warning
    ASSERT_TRUE(waitFor([&] { return !launcher.alerts().empty(); }, 15s));
    // The first words of the headline are enough to find the alert; its full name is compared
    // below.
    const auto alert = launcher.window(QStringLiteral("Please select"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->role, QStringLiteral("alert message"));
    EXPECT_EQ(alert->name, QStringLiteral("Please select your Halvex Tarvolin program folder."));
    EXPECT_EQ(alert->description,
              QStringLiteral("Tarvolin Launcher could not find your Halvex Tarvolin program folder."));
}

// Visual order: top to bottom, and left to right within a row (controls whose middles share a line).
bool readsBefore(const QRect& a, const QRect& b) {
    // Half the smaller height decides what counts as one row. With heights 20 and 30 the tolerance
    // is 10: middles at 100 and 108 share a row and are ordered by x, while 100 and 111 are
    // separate rows, the upper one first.
    const int rowTolerance = std::min(a.height(), b.height()) / 2;
    if (std::abs(a.center().y() - b.center().y()) > rowTolerance)
        return a.center().y() < b.center().y();
    return a.center().x() < b.center().x();
}

// The expected order is computed from the controls' places on screen, not written down, so moving
// a control without its tab stop fails here while a consistent new layout passes.
TEST_F(Launcher, TabVisitsEveryControlInTheOrderItIsShownAndEscapeClosesTheWindow) {
    storeValidFolder();
    ASSERT_TRUE(showPreferences());
    // The browser list and its items are left out although they can report themselves focusable:
    // they belong to the combo box, which is the single Tab stop for them.
    std::vector<Control> focusable;
    for (const Control& control : launcher.controlsOf(QStringLiteral("Preferences")))
        if (control.has(atspi::focusable) && control.has(atspi::showing) && control.role != QLatin1String("list") &&
            control.role != QLatin1String("list item"))
            focusable.push_back(control);
    // Controls that compare as equal keep the order in which the bus gave them.
    std::stable_sort(focusable.begin(), focusable.end(),
                     [](const Control& a, const Control& b) { return readsBefore(a.extents, b.extents); });
    QStringList shown;
    for (const Control& control : focusable)
        shown << control.name;
    // Ten is the number of focusable controls in the table of the first test. The assertion also
    // guards constFirst() below, which needs a list that is not empty.
    ASSERT_GE(shown.size(), 10) << qPrintable(shown.join(u'|'));

    // From the first control, Tab goes round every one of them once and back to the first.
    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {}));
    ASSERT_TRUE(waitFor([&] {
        const auto focused = launcher.focusedControl();
        return focused && focused->name == shown.constFirst();
    })) << "first focus: "
        << qPrintable(launcher.focusedControl().value_or(Control{}).name);
    // The starting control is entered by hand and one Tab follows per control, so ten controls
    // give ten Tabs and eleven names, the last being the first again.
    QStringList visited{shown.constFirst()};
    for (qsizetype i = 0; i < shown.size(); ++i) {
        ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("Tab")}));
        QString name;
        // The focus moves some time after the key, so the wait is for a name other than the last
        // one. Its result is not needed: if the focus is stuck, the old name is still in the
        // variable, is recorded a second time, and the comparison after the loop shows where.
        waitFor([&] {
            const auto focused = launcher.focusedControl();
            name = focused ? focused->name : QString();
            return !name.isEmpty() && name != visited.constLast();
        });
        visited << name;
    }
    EXPECT_EQ(visited, shown + QStringList{shown.constFirst()});

    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("Escape")}));
    EXPECT_TRUE(waitFor([&] { return !launcher.window(QStringLiteral("Preferences")); }, 10s));
    // Escape closes the window alone; the launcher must live on in the tray.
    EXPECT_EQ(launcher.process().state(), QProcess::Running);
}

TEST_F(Launcher, SpaceTogglesABoxAndEnterPressesTheLinkAndTheChooser) {
    storeValidFolder();
    ASSERT_TRUE(showPreferences());
    const QString debug = QStringLiteral("Start the service in debug mode");
    // Looks before it presses, so a control that already has the focus costs no Tab. The limit of
    // 20 turns a name that never gets the focus into a failure instead of an endless walk round
    // the window.
    auto focusOn = [&](const QString& name) {
        for (int tabs = 0; tabs < 20; ++tabs) {
            const auto focused = launcher.focusedControl();
            if (focused && focused->name == name)
                return true;
            if (!launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("Tab")}))
                return false;
        }
        return false;
    };
    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {}));
    ASSERT_TRUE(focusOn(debug));
    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("space")}));
    EXPECT_TRUE(waitFor([&] { return launcher.checkboxChecked(debug) == true; }));
    // The window is still open at this point: the choice must be stored when the box is toggled,
    // not when the window closes. Each poll reads through a new Prefs.
    EXPECT_TRUE(waitFor([&] { return Prefs().integerForKey(keys::optionStartServiceInDebugMode) == 1; }));

    ASSERT_TRUE(focusOn(QStringLiteral("Tarvolin home page")));
    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("Return")}));
    EXPECT_TRUE(waitFor([&] { return browsers.log().contains(QStringLiteral("arg ") + homePageUrl); }, 15s))
        << qPrintable(browsers.log().join(u'|'));

    // focusOn moves forward only, so a control already passed is reached by going on round the
    // window.
    ASSERT_TRUE(focusOn(QStringLiteral("Choose…")));
    ASSERT_TRUE(launcher.pressKeys(QStringLiteral("Preferences"), {QStringLiteral("Return")}));
    // Being able to answer the chooser proves that Return opened it. Cancel with an empty path
    // picks no folder.
    EXPECT_TRUE(waitFor([&] { return launcher.answerFolderChooser(QString(), QStringLiteral("Cancel")); }, 15s));
}

/// What the launcher shows in one language: the first run's alert, the window, Qt's folder dialog, the menu.
struct Language {
    // Goes into LANG as it stands; its first two letters also choose the name of the test.
    const char* locale;
    // The headline first, then the explanatory text.
    QStringList alert;
    QString windowTitle;
    QStringList windowTexts; ///< labels and button names, in the window's order
    QStringList checkboxes;
    QString choose;
    // This text comes from Qt's translations, not the launcher's, and so shows whether those were
    // loaded too.
    QString chooserCancel;
    // Labels from top to bottom, without the separators.
    QStringList menu;
};

// Inherits the fixture's desktop, browser and launcher, and adds the language as a parameter. The
// product folder exists here but is not stored, which is what brings up the first-run alert.
class InLanguage : public Launcher, public testing::WithParamInterface<Language> {};

TEST_P(InLanguage, TheMenuTheWindowAndAnAlertSpeakTheLanguageQtsOwnButtonsToo) {
    const Language& language = GetParam();
    launcher.setEnvironment(QStringLiteral("LANG"), QString::fromLatin1(language.locale));
    // These variables take precedence over LANG, so one inherited from the tester's session would
    // override the language under test. They are removed, not emptied, and before the start,
    // because a process gets its environment when it is created.
    for (const char* other : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        launcher.setEnvironment(QString::fromLatin1(other), std::nullopt);
    ASSERT_TRUE(launcher.start()); // no folder stored: the first run's warning, then the window

    std::vector<QStringList> alerts;
    // The assignment inside the condition keeps the very list that ended the wait, so alerts[0]
    // below exists.
    ASSERT_TRUE(waitFor([&] { return !(alerts = launcher.alerts()).empty(); }, 15s));
    EXPECT_EQ(alerts[0], language.alert);
    // The alert has to go first: on a first run the window comes up only after it is dismissed.
    // Nothing is clicked in the tray for that.
    ASSERT_TRUE(launcher.dismissAlert()); // Qt's own "OK", in both languages
    ASSERT_TRUE(waitFor([&] { return launcher.window(language.windowTitle).has_value(); }, 10s));
    EXPECT_EQ(launcher.window(language.windowTitle)->name, language.windowTitle);
    EXPECT_EQ(launcher.textsOf(language.windowTitle), language.windowTexts);
    QStringList boxes;
    // Hidden boxes are on the bus as well, so they are filtered out before the names are compared.
    for (const Control& control : launcher.controlsOf(language.windowTitle))
        if (control.role == QLatin1String("check box") && control.has(atspi::showing))
            boxes << control.name;
    EXPECT_EQ(boxes, language.checkboxes);

    ASSERT_TRUE(launcher.press(language.choose));
    // The button is looked up by its translated label, so a folder dialog left in English fails
    // the German case.
    EXPECT_TRUE(waitFor([&] { return launcher.answerFolderChooser(QString(), language.chooserCancel); }, 15s));

    std::optional<std::vector<e2e::MenuEntry>> menu;
    ASSERT_TRUE(waitFor([&] { return (menu = launcher.menu()).has_value(); }, 15s));
    QStringList labels;
    for (const e2e::MenuEntry& entry : *menu)
        if (!entry.separator)
            labels << entry.label;
    EXPECT_EQ(labels, language.menu);
}

// The version line is also written out in the first test's table and, in its German form, in the
// parameters below; a new version changes all three.
const QString about = QStringLiteral("Launcher for Tarvolin\n\nVersion 0.9.3, 2017-08-22\n\nTarvolin is a product of "
                                     "Halvex. This launcher comes with no warranty.");

// The name function maps "de_DE.UTF-8" to "German" by its first two letters and anything else to
// "C". GoogleTest needs unique names within a suite, so a third language needs a name of its own
// there.
INSTANTIATE_TEST_SUITE_P(
    Languages, InLanguage,
    testing::Values(
        Language{
            "C.UTF-8",
            {"Please select your Halvex Tarvolin program folder.",
             "Tarvolin Launcher could not find your Halvex Tarvolin program folder."},
            "Preferences",
            {"Tarvolin program folder", "Choose…", "Service", "Web clients", "Open the web clients in:", about},
            {"Start Tarvolin Launcher when I log in", "Start the Tarvolin service when the launcher starts",
             "Start the service in debug mode", "Restart the service if it stops unexpectedly",
             "Show the service console when the service starts", "Open the Tarvolin client after an automatic start",
             "Open the Runner after an automatic start", "Open the Scheduler after an automatic start"},
            "Choose…",
            "Cancel",
            {"Start Service", "Show Console", "Open Tarvolin", "Open Runner", "Open Scheduler", "Preferences", "Quit"}},
        Language{"de_DE.UTF-8",
                 {"Bitte wählen Sie Ihren Halvex-Tarvolin-Programmordner aus.",
                  "Tarvolin Launcher konnte Ihren Halvex-Tarvolin-Programmordner nicht finden."},
                 "Einstellungen",
                 {"Tarvolin-Programmordner", "Auswählen…", "Dienst", "Web-Clients", "Web-Clients öffnen in:",
                  "Launcher für Tarvolin\n\nVersion 0.9.3 vom 22.08.2017\n\nTarvolin ist ein Produkt von Halvex. Für "
                  "diesen Launcher wird keine Gewährleistung übernommen."},
                 {"Tarvolin Launcher beim Anmelden starten", "Den Tarvolin-Dienst starten, wenn der Launcher startet",
                  "Den Dienst im Debug-Modus starten", "Den Dienst neu starten, wenn er unerwartet stoppt",
                  "Die Konsole des Dienstes anzeigen, wenn der Dienst startet",
                  "Nach einem automatischen Start den Tarvolin-Client öffnen",
                  "Nach einem automatischen Start den Runner öffnen",
                  "Nach einem automatischen Start den Scheduler öffnen"},
                 "Auswählen…",
                 "Abbrechen",
                 {"Dienst starten", "Konsole anzeigen", "Tarvolin öffnen", "Runner öffnen", "Scheduler öffnen",
                  "Einstellungen", "Beenden"}}),
    [](const auto& info) { return std::string(info.param.locale).substr(0, 2) == "de" ? "German" : "C"; });

/// The launcher's output on a terminal, in the given language.
QString terminalOutput(const QString& locale, const QStringList& arguments, bool withDisplay) {
    // A plain process without the fixture: what matters is its output and the environment it is
    // given, not its windows.
    QProcess launcher;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LANG"), locale);
    for (const char* other : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        environment.remove(QString::fromLatin1(other));
    // QT_QPA_PLATFORM goes too, since an inherited choice such as "offscreen" would let Qt start
    // with no display at all.
    if (!withDisplay)
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(display));
    launcher.setProcessEnvironment(environment);
    launcher.start(QStringLiteral(LAUNCHER_BINARY), arguments);
    // A launcher that does not start or end within 20 seconds leaves empty or partial text, which
    // the callers' comparisons then reject.
    launcher.waitForFinished(20000);
    // Both streams are joined, standard output first, so the callers need not know which one a
    // message was written to.
    return QString::fromUtf8(launcher.readAllStandardOutput() + launcher.readAllStandardError());
}

TEST(Terminal, TheHelpAndTheReasonToStopAreInTheUsersLanguage) {
    // Each help text is checked in two places because it has two sources: the opening word is Qt's
    // translation, the option's description the launcher's own.
    const QString englishHelp = terminalOutput(QStringLiteral("C.UTF-8"), {QStringLiteral("--help")}, true);
    EXPECT_TRUE(englishHelp.startsWith(QLatin1String("Usage: "))) << qPrintable(englishHelp);
    EXPECT_TRUE(englishHelp.contains(QLatin1String("Show this help and exit.")));
    const QString germanHelp = terminalOutput(QStringLiteral("de_DE.UTF-8"), {QStringLiteral("--help")}, true);
    EXPECT_TRUE(germanHelp.startsWith(QLatin1String("Aufruf: "))) << qPrintable(germanHelp); // Qt's own
    EXPECT_TRUE(germanHelp.contains(QStringLiteral("Diese Hilfe anzeigen und beenden.")));
    // The whole output is compared, final newline included, so an extra warning on either stream
    // fails the test as well.
    EXPECT_EQ(terminalOutput(QStringLiteral("de_DE.UTF-8"), {}, false),
              QStringLiteral("Tarvolin Launcher braucht eine grafische Arbeitsumgebung, und es wurde keine gefunden "
                             "(weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt).\n"));
}

} // namespace
} // namespace tarvolin
