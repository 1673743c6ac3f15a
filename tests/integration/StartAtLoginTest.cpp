// The "Start Tarvolin Launcher when I log in" checkbox over a real XDG autostart folder in this test's
// own $XDG_CONFIG_HOME.
#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "platform/XdgAutostart.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWorkspace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

// Each alert checked in these tests must carry this exact headline. Only the description varies,
// so a case names just a fragment of it.
const QString alertHeadline = QStringLiteral("Tarvolin Launcher could not change whether it starts when you log in.");

QString autostartFolder() {
    return QFileInfo(XdgAutostart::entryPath()).path();
}

// A file that cannot be opened reads as empty, the same as an empty file. A test that cares
// whether the entry exists has to ask QFileInfo::exists instead.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Missing parent folders are made first. A failed ASSERT here leaves only this helper, so the
// calling test carries on.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

/// What desktop-file-validate says of the entry: nothing at all when it is valid and clean.
QString validatorComplaints(const QString& path) {
    // Warnings count wherever they are printed, so both streams end up in one text.
    QProcess validator;
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start(QStringLiteral("desktop-file-validate"), {path});
    // This is also false when the validator could not be started, so a machine without it fails
    // the test instead of passing with no complaints.
    if (!validator.waitForFinished(20000))
        return QStringLiteral("desktop-file-validate did not finish");
    const QString output = QString::fromUtf8(validator.readAll()).trimmed();
    // The prefix keeps the result non-empty even when a failing validator prints nothing.
    if (validator.exitStatus() != QProcess::NormalExit || validator.exitCode() != 0)
        return QStringLiteral("failed: ") + output;
    return output;
}

// False covers a missing tool, a lack of rights and a file system without the attribute; the
// caller then skips its test.
bool chattr(const char* flag, const QString& path) {
    return QProcess::execute(QStringLiteral("chattr"), {QString::fromLatin1(flag), path}) == 0;
}

// How the place of our entry is held before the user looks at the window.
enum class Place { Empty, Entry, FileInsteadOfFolder, UnchangeableFolder };
// What one click must leave on disk. Unchanged is a byte comparison with a copy taken before the
// window showed.
enum class After { OurEntry, NoEntry, Unchanged };

// One row runs as one test: prepare the disk, show the window, compare the box, click once, then
// compare the box, the alerts and the disk.
struct Case {
    const char* name;
    Place place;
    const char* entry; ///< the entry's text; %1 stands for this launcher's binary
    bool shownTicked;
    bool tickedAfterClick;
    After after;
    const char* alertMentions; ///< nothing: no alert
};

// This entry has no keys of the user's own, so unticking deletes the file. The hand-edited entry
// further down is kept and switched off instead.
const char* const ours = "[Desktop Entry]\nType=Application\nName=Tarvolin Launcher\nExec=%1\n";

// In the foreign row, Exec names xterm, so the box shows unticked. The click leaves it unticked
// and the file's bytes as they were, and the one alert names /usr/bin/xterm. The row names become
// test names, so they must be unique and hold only letters, digits and underscores.
const Case cases[] = {
    {"NothingThereTickWritesOurEntry", Place::Empty, nullptr, false, true, After::OurEntry, nullptr},
    {"OurEntryUntickRemovesIt", Place::Entry, ours, true, false, After::NoEntry, nullptr},
    {"OurEntryWithArgumentsCounts", Place::Entry, "[Desktop Entry]\nType=Application\nName=T\nExec=%1 --x\n", true,
     false, After::NoEntry, nullptr},
    {"ForeignEntryIsNeitherTakenNorRemoved", Place::Entry,
     "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/xterm -e top\n", false, false, After::Unchanged,
     "/usr/bin/xterm"},
    {"EntryWithoutExecIsForeign", Place::Entry, "[Desktop Entry]\nType=Link\nName=Other\nURL=https://example.com/\n",
     false, false, After::Unchanged, "tarvolin-launcher.desktop"},
    {"HiddenEntryIsOffAndTickEnablesIt", Place::Entry,
     "[Desktop Entry]\nType=Application\nName=Tarvolin Launcher\nExec=%1\nHidden=true\n", false, true, After::OurEntry,
     nullptr},
    {"GnomeDisabledEntryIsOffAndTickEnablesIt", Place::Entry,
     "[Desktop Entry]\nType=Application\nName=Tarvolin Launcher\nExec=%1\nX-GNOME-Autostart-enabled=false\n", false,
     true, After::OurEntry, nullptr},
    {"FolderThatCannotBeMadeTellsTheUser", Place::FileInsteadOfFolder, nullptr, false, false, After::Unchanged,
     "autostart"},
    {"EntryThatCannotBeRemovedTellsTheUser", Place::UnchangeableFolder, ours, true, true, After::Unchanged,
     "could not be removed"},
};

class StartAtLogin : public testing::TestWithParam<Case> {
protected:
    void SetUp() override { delegate.awakeFromNib(); }
    void TearDown() override {
        // This runs after a failed or skipped body too. Left immutable, the folder would block
        // every later change to the entry.
        if (madeUnchangeable)
            chattr("-i", autostartFolder());
        delegate.applicationWillTerminate();
    }

    // The running test binary plays the launcher, so an entry counts as ours when its Exec starts
    // this path.
    QString program() const { return QCoreApplication::applicationFilePath(); }

    test::RecordingDialogs dialogs;
    test::RecordingWorkspace workspace;
    // Declared after the two recorders because it is built from them: members are constructed in
    // this order and destroyed in reverse.
    AppDelegate delegate{dialogs, workspace};
    bool madeUnchangeable = false;
};

TEST_P(StartAtLogin, TheBoxShowsTheDesktopsEntryAndAClickChangesOnlyOurOwn) {
    const Case& c = GetParam();
    const QString entry = XdgAutostart::entryPath();
    // The entry has to be on disk before the window shows, since that is when the box is read.
    if (c.entry)
        write(entry, QString::fromLatin1(c.entry).arg(desktopentry::quoteExecArgument(program())).toUtf8());
    // Such a case has no entry text, so nothing has made the folder yet and a plain file can take
    // its name.
    if (c.place == Place::FileInsteadOfFolder)
        write(autostartFolder(), "not a folder\n");
    // This follows the writing of the entry, because an immutable folder refuses new files as well
    // as removals.
    if (c.place == Place::UnchangeableFolder) {
        // As root, permissions do not stop a removal; the immutable attribute does.
        if (!chattr("+i", autostartFolder()))
            GTEST_SKIP() << "this file system cannot make a folder immutable";
        madeUnchangeable = true;
    }
    // With a plain file in the folder's place no entry can exist below it, so the blocking file
    // itself is what must survive.
    const QByteArray before = readAll(c.place == Place::FileInsteadOfFolder ? autostartFolder() : entry);

    delegate.window->show();
    EXPECT_EQ(option::selected(delegate.optionStartAtLogin), c.shownTicked);
    delegate.optionStartAtLogin->click();
    // A refused change puts the box back: in the immutable case it shows ticked, the click unticks
    // it, the removal fails and it ends ticked again.
    EXPECT_EQ(option::selected(delegate.optionStartAtLogin), c.tickedAfterClick);

    if (c.alertMentions) {
        // ASSERT rather than EXPECT, since the next lines index the first alert.
        ASSERT_EQ(dialogs.alerts.size(), 1u);
        EXPECT_EQ(dialogs.alerts[0].message, alertHeadline);
        EXPECT_TRUE(dialogs.alerts[0].description.value_or(QString()).contains(QLatin1String(c.alertMentions)))
            << dialogs.alerts[0].description.value_or(QString()).toStdString();
    } else {
        EXPECT_TRUE(dialogs.alerts.empty());
    }
    switch (c.after) {
    case After::OurEntry:
        EXPECT_EQ(XdgAutostart(program()).state(), LoginItem::State::On);
        // The line breaks on both sides demand a whole line, so a longer key or value cannot match
        // by accident.
        EXPECT_TRUE(readAll(entry).contains("\nX-GNOME-Autostart-enabled=true\n"));
        // The path is compared unquoted, so the test binary must lie at a path that needs no
        // quoting.
        EXPECT_TRUE(readAll(entry).contains(("\nExec=" + program() + "\n").toUtf8()));
        EXPECT_EQ(validatorComplaints(entry), QString());
        break;
    case After::NoEntry:
        EXPECT_FALSE(QFileInfo::exists(entry));
        break;
    case After::Unchanged:
        EXPECT_EQ(readAll(c.place == Place::FileInsteadOfFolder ? autostartFolder() : entry), before);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, StartAtLogin, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same fixture for tests without a Case. GetParam must not be called in them, nor in the
// fixture's SetUp and TearDown.
class StartAtLoginWindow : public StartAtLogin {};

TEST_F(StartAtLoginWindow, TheBoxIsReadEachTimeTheWindowShowsAndOnlyAClickWrites) {
    const QString entry = XdgAutostart::entryPath();
    // This also holds awakeFromNib, already run by SetUp, to leaving the folder alone.
    EXPECT_FALSE(QFileInfo::exists(autostartFolder())); // nothing is read or made before the window shows
    delegate.window->show();
    EXPECT_FALSE(option::selected(delegate.optionStartAtLogin));

    // Changed outside the launcher while the window is hidden.
    delegate.window->hide();
    ASSERT_TRUE(XdgAutostart(program()).setEnabled(true, nullptr));
    delegate.window->show();
    EXPECT_TRUE(option::selected(delegate.optionStartAtLogin));

    // The launcher setting the box itself changes nothing on the desktop.
    option::setSelected(delegate.optionStartAtLogin, false);
    // Box and disk now disagree on purpose: only a click may write.
    EXPECT_EQ(XdgAutostart(program()).state(), LoginItem::State::On);

    delegate.window->hide();
    ASSERT_TRUE(QFile::remove(entry));
    delegate.window->show();
    EXPECT_FALSE(option::selected(delegate.optionStartAtLogin));
    EXPECT_TRUE(dialogs.alerts.empty());
}

// A user's own entry for this launcher, changed by hand: the box turns it on and off and leaves every
// key, translation, comment and group of the user's as it was.
TEST_F(StartAtLoginWindow, TheUsersOwnKeysStayWhenTheBoxTurnsTheEntryOnAndOff) {
    const QString entry = XdgAutostart::entryPath();
    // The last two lines belong to the second group, so they catch an edit that reaches past
    // [Desktop Entry]. The main Exec line is checked apart because it holds the program's path.
    const QByteArray users[] = {
        "# Started late, after the network is up.",
        "Name[de]=Tarvolin-Starter",
        "Comment[fr]=Lance Tarvolin",
        "X-GNOME-Autostart-Delay=15",
        "Actions=Restart;",
        "[Desktop Action Restart]",
        "Name=Restart",
        "Exec=/bin/true",
    };
    // The entry is off in two ways, by Hidden and by the GNOME key, and one tick has to undo both.
    write(entry, QStringLiteral("# Started late, after the network is up.\n"
                                "[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Tarvolin Launcher\n"
                                "Name[de]=Tarvolin-Starter\n"
                                "Comment=Starts Tarvolin\n"
                                "Comment[fr]=Lance Tarvolin\n"
                                "Exec=%1 --quiet\n"
                                "X-GNOME-Autostart-Delay=15\n"
                                "X-GNOME-Autostart-enabled=false\n"
                                "Hidden=true\n"
                                "Actions=Restart;\n"
                                "\n"
                                "[Desktop Action Restart]\n"
                                "Name=Restart\n"
                                "Exec=/bin/true\n")
                     .arg(desktopentry::quoteExecArgument(program()))
                     .toUtf8());
    // The file is read afresh at each call, so the same check serves after every click.
    const auto keepsTheUsersOwn = [&] {
        const QByteArray text = readAll(entry);
        // The opening comment has no line break before it, hence the second test.
        for (const QByteArray& line : users)
            EXPECT_TRUE(text.contains("\n" + line + "\n") || text.startsWith(line + "\n")) << line.constData();
        EXPECT_TRUE(text.contains(("\nExec=" + program() + " --quiet\n").toUtf8())) << text.constData();
        EXPECT_EQ(validatorComplaints(entry).toStdString(), "");
    };

    delegate.window->show();
    EXPECT_FALSE(option::selected(delegate.optionStartAtLogin));
    delegate.optionStartAtLogin->click();
    EXPECT_EQ(XdgAutostart(program()).state(), LoginItem::State::On);
    EXPECT_TRUE(readAll(entry).contains("\nX-GNOME-Autostart-enabled=true\n"));
    EXPECT_FALSE(readAll(entry).contains("Hidden="));
    keepsTheUsersOwn();

    // Turned off, an entry with the user's own keys stays, switched off.
    delegate.optionStartAtLogin->click();
    // Off here does not mean gone: the file remains, with Hidden=true as its switch.
    EXPECT_EQ(XdgAutostart(program()).state(), LoginItem::State::Off);
    EXPECT_TRUE(readAll(entry).contains("\nHidden=true\n"));
    keepsTheUsersOwn();

    // Turning it on again shows that the switched-off entry is still recognised as ours, arguments
    // included.
    delegate.optionStartAtLogin->click();
    EXPECT_EQ(XdgAutostart(program()).state(), LoginItem::State::On);
    keepsTheUsersOwn();
    EXPECT_TRUE(dialogs.alerts.empty());
}

// Program paths that need the Exec key's quoting still give a valid entry that reads back as ours.
TEST(XdgAutostartEntry, AnyProgramPathGivesAValidEntryThatReadsBackAsOurs) {
    // The paths cover a space, quotes with a dollar and a percent sign, a backslash with
    // backticks, and letters outside ASCII. A percent sign starts a field code in Exec, so a
    // literal one has to be doubled.
    for (const QString& program :
         {QStringLiteral("/opt/Tarvolin Launcher/tarvolin-launcher"), QStringLiteral("/opt/it's \"$HOME\"/100%/x"),
          QStringLiteral("/opt/back\\slash/`tick`/launcher"), QStringLiteral("/opt/ünïcode/launcher")}) {
        SCOPED_TRACE(program.toStdString());
        XdgAutostart item(program);
        ASSERT_TRUE(item.setEnabled(true, nullptr));
        EXPECT_EQ(item.state(), LoginItem::State::On);
        // The same file seen by another program is foreign, so the state depends on the path in
        // Exec and not merely on the file being there.
        EXPECT_EQ(XdgAutostart(QStringLiteral("/usr/bin/other")).state(), LoginItem::State::Foreign);
        EXPECT_EQ(validatorComplaints(XdgAutostart::entryPath()), QString());
        // Switched off before the next round, whose different path would find an entry still
        // naming this one foreign.
        ASSERT_TRUE(item.setEnabled(false, nullptr));
        EXPECT_EQ(item.state(), LoginItem::State::Off);
    }
}

} // namespace
} // namespace tarvolin
