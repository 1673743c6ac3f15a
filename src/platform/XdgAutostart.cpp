/*
 * Turns start at login on and off by keeping one desktop entry in the user's autostart folder.
 * Nothing is cached: state() and setEnabled() both begin with inspect(), which parses the file on
 * disk and decides whether its Exec leads to this launcher's binary. An entry that does not is
 * refused; otherwise setEnabled() creates the entry from a template, edits its on/off keys through
 * GLib, or deletes it. A program path passes through two layers, Exec quoting inside and value
 * escaping outside, so writing quotes first and escapes second, and reading undoes them in the
 * reverse order.
 */
#include "platform/XdgAutostart.h"
#include "core/Bidi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <glib.h>

#include <cstring>
#include <memory>
#include <optional>

namespace tarvolin {

namespace desktopentry {

namespace {
// Characters that desktop entries reserve in Exec arguments (freedesktop.org's desktop entry format).
const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
} // namespace

// Percent signs are doubled first, as a single one would start a field code in Exec. An empty
// argument still gets quotes, or it would vanish from the command line. The path /opt/a $b becomes
// "/opt/a \$b", quotes included, and must still go through escapeValue before it is written to the
// file.
QString quoteExecArgument(const QString& argument) {
    QString text = argument;
    text.replace(u'%', QStringLiteral("%%"));
    bool needsQuotes = text.isEmpty();
    for (const QChar c : text)
        needsQuotes = needsQuotes || reserved.contains(c);
    if (!needsQuotes)
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        // Within double quotes just these four need a backslash; the quotes themselves cover the
        // other reserved characters.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// Stops at the first blank outside quotes, so "/opt/my app/run" --tray gives /opt/my app/run. A
// quote that is not closed runs to the end of the text.
QString execProgram(const QString& exec) {
    QString program;
    bool quoted = false;
    bool started = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (!quoted && (c == u' ' || c == u'\t')) {
            if (started)
                break;
            continue;
        }
        // Kept apart from `program`, because an argument written as "" has begun without adding a
        // character: the next blank must end it, not be skipped as leading space.
        started = true;
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted && c == u'\\' && i + 1 < exec.size()) {
            // Takes the next character as it is, so an escaped quote does not close the quoted
            // part. Outside quotes a backslash is an ordinary character.
            program += exec[++i];
        } else if (c == u'%' && i + 1 < exec.size() && exec[i + 1] == u'%') {
            program += u'%';
            ++i;
        } else {
            program += c;
        }
    }
    return program;
}

// Doubles the backslashes that quoteExecArgument put in as well: its \$ stands in the file as \\$.
QString escapeValue(const QString& value) {
    QString escaped;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            escaped += QStringLiteral("\\\\");
            break;
        case '\n':
            escaped += QStringLiteral("\\n");
            break;
        case '\t':
            escaped += QStringLiteral("\\t");
            break;
        case '\r':
            escaped += QStringLiteral("\\r");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Resolves escapes from left to right in one pass, so a doubled backslash followed by n yields a
// backslash and an n, not a line break. Separate replacements over the whole text could not tell
// the two apart.
QString unescapeValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i].unicode()) {
        case 's':
            text += u' ';
            break;
        case 'n':
            text += u'\n';
            break;
        case 't':
            text += u'\t';
            break;
        case 'r':
            text += u'\r';
            break;
        case '\\':
            text += u'\\';
            break;
        default:
            // An unknown escape keeps its backslash: \q stays \q.
            text += u'\\';
            text += value[i];
        }
    }
    return text;
}

} // namespace desktopentry

namespace {

// Far more than any desktop entry holds: a larger file is not read into memory.
constexpr qint64 largestEntry = 64 * 1024;

// The optionals tell a missing key from one with an empty value; `group` turns true once the main
// group's header has been seen.
struct Keys {
    bool group = false;
    std::optional<QString> exec, hidden, gnomeEnabled;
};

// The keys of the [Desktop Entry] group that decide whose entry it is and whether it is on.
Keys readKeys(const QByteArray& bytes) {
    Keys keys;
    bool inGroup = false;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            // Any other header leaves the group, so an Exec under an action's group is passed
            // over.
            inGroup = line == QLatin1String("[Desktop Entry]");
            keys.group = keys.group || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Trimmed before unescaping, so that blanks written as \s at either end survive.
        const QString value = desktopentry::unescapeValue(line.mid(equals + 1).trimmed());
        std::optional<QString>* slot = key == QLatin1String("Exec")                        ? &keys.exec
                                       : key == QLatin1String("Hidden")                    ? &keys.hidden
                                       : key == QLatin1String("X-GNOME-Autostart-enabled") ? &keys.gnomeEnabled
                                                                                           : nullptr;
        if (slot && !*slot) // the first of a repeated key counts
            *slot = value;
    }
    return keys;
}

// Resolves symbolic links, so two routes to one binary compare equal. Qt gives an empty path for a
// file that does not exist; the cleaned path then stands in, and missing files can still be
// compared by name.
QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// Both values go into a single arg() call, which does not search inserted text for placeholders.
// With two chained calls, a %2 within the program's path would be taken for the second
// placeholder.
QString entryText(const QString& program) {
    const QString exec = desktopentry::escapeValue(desktopentry::quoteExecArgument(program));
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Tarvolin Launcher\n"
                          "Comment=Start and stop the Tarvolin service and open its web clients\n"
                          "Exec=%1\n"
                          "TryExec=%2\n"
                          "Icon=tarvolin-launcher\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(exec, desktopentry::escapeValue(program));
}

const char* const mainGroup = "Desktop Entry";
const char* const hiddenKey = "Hidden";
const char* const gnomeEnabledKey = "X-GNOME-Autostart-enabled";

// The keys that the launcher writes into its entry; anything else in it is the user's own.
bool isOwnedKey(const char* key) {
    // Whole names are compared, so a translated key such as Name[de] counts as the user's.
    for (const char* owned :
         {"Type", "Name", "Comment", "Exec", "TryExec", "Icon", "Terminal", hiddenKey, gnomeEnabledKey})
        if (std::strcmp(key, owned) == 0)
            return true;
    return false;
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

// Owns a GLib string array together with its strings. A copy would free them twice, so each one
// stays where it was made.
struct Strings {
    gchar** list = nullptr;
    ~Strings() { g_strfreev(list); }
};

/// The entry read as GLib reads desktop entries, its comments and translations kept; or why not.
KeyFile loadKeyFile(const QByteArray& bytes, QString* problem) {
    // Owned from the start, so the early return below frees it too. `problem` must not be null; it
    // is set only on failure, and the message is copied before the error that holds it is freed.
    KeyFile file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_data(file.get(), bytes.constData(), gsize(bytes.size()),
                                   GKeyFileFlags(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS), &error)) {
        *problem = QString::fromUtf8(error->message);
        g_error_free(error);
        return nullptr;
    }
    return file;
}

// A null key asks for the comment above the group, and a null group as well for the one above the
// first group. GLib returns null when there is none, which g_free accepts.
bool hasComment(GKeyFile* file, const char* group, const char* key) {
    gchar* comment = g_key_file_get_comment(file, group, key, nullptr);
    const bool has = comment && *comment;
    g_free(comment);
    return has;
}

// Whether the entry holds nothing of the user's own: no other group, no other key (a translation is
// one), no comment. Such an entry is removed when start at login is turned off; any other is kept.
bool holdsOnlyOwnedKeys(GKeyFile* file) {
    if (hasComment(file, nullptr, nullptr))
        return false;
    gsize groupCount = 0;
    const Strings groups{g_key_file_get_groups(file, &groupCount)};
    // The count is tested first, so list[0] is read only when there is a group.
    if (groupCount != 1 || std::strcmp(groups.list[0], mainGroup) != 0 || hasComment(file, mainGroup, nullptr))
        return false;
    gsize keyCount = 0;
    const Strings keys{g_key_file_get_keys(file, mainGroup, &keyCount, nullptr)};
    for (gsize i = 0; i < keyCount; ++i)
        if (!isOwnedKey(keys.list[i]) || hasComment(file, mainGroup, keys.list[i]))
            return false;
    return true;
}

// GLib allocates the text; QByteArray makes its own copy of it before it is freed.
QByteArray keyFileText(GKeyFile* file) {
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    const QByteArray text(data, qsizetype(length));
    g_free(data);
    return text;
}

} // namespace

XdgAutostart::XdgAutostart(QString program) : program_(std::move(program)) {}

QString XdgAutostart::entryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tarvolin-launcher.desktop");
}

bool XdgAutostart::isThisLauncher(const QString& program) const {
    if (program.isEmpty())
        return false;
    // A bare name runs what PATH finds for it at login.
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    // A relative path with a slash in it is never ours, since what it names depends on the folder
    // the desktop starts it from.
    return !path.isEmpty() && QDir::isAbsolutePath(path) && canonical(path) == canonical(program_);
}

XdgAutostart::Entry XdgAutostart::inspect() const {
    Entry entry;
    const QFileInfo info(entryPath());
    // exists() follows links, so a link to a missing file reports false. The second test makes
    // such a link count as an entry that holds the place.
    if (!info.exists() && !info.isSymLink())
        return entry;
    entry.exists = true;
    QFile file(info.filePath());
    if (!info.isFile() || info.size() > largestEntry || !file.open(QIODevice::ReadOnly))
        return entry; // something we cannot read holds the place: not ours
    const Keys keys = readKeys(file.read(largestEntry));
    // `ours` is still false here, so an entry without the main group or an Exec is reported as
    // foreign.
    if (!keys.group || !keys.exec)
        return entry;
    entry.program = desktopentry::execProgram(*keys.exec);
    entry.ours = isThisLauncher(entry.program);
    // Either key alone turns the entry off. A missing key equals neither text, so an entry with
    // neither of them is on.
    entry.disabled = keys.hidden == QLatin1String("true") || keys.gnomeEnabled == QLatin1String("false");
    return entry;
}

LoginItem::State XdgAutostart::state() {
    const Entry entry = inspect();
    if (!entry.exists)
        return State::Off;
    // Asked before `disabled`: a switched-off entry of another program is Foreign, not Off, since
    // turning it on is not ours to do.
    if (!entry.ours)
        return State::Foreign;
    return entry.disabled ? State::Off : State::On;
}

// The program is empty when the entry could not be read or names none; the message then leaves it
// out.
QString XdgAutostart::foreignEntryText(const Entry& entry) const {
    const QString path = leftToRight(QDir::toNativeSeparators(entryPath()));
    if (entry.program.isEmpty())
        return tr("The login entry %1 belongs to another program. Tarvolin Launcher neither changes nor removes it.")
            .arg(path);
    return tr("The login entry %1 belongs to another program (%2). Tarvolin Launcher neither changes nor "
              "removes it.")
        .arg(path, leftToRight(entry.program));
}

// Over an entry of ours only the keys that turn it on or off change; the rest of it, which the user
// may have added to (keys, translations, comments, groups), stays as it is.
bool XdgAutostart::setEnabled(bool enabled, QString* error) {
    const Entry entry = inspect();
    const QString path = entryPath();
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (entry.exists && !entry.ours)
        return fail(foreignEntryText(entry));
    if (!entry.exists && !enabled)
        return true;
    // `disabled` and `enabled` differ exactly when the entry is already in the wanted state:
    // disabled false with enabled true is on and wanted on.
    if (entry.exists && entry.disabled != enabled)
        return true; // already as asked
    QByteArray text;
    if (entry.exists) {
        QFile current(path);
        if (!current.open(QIODevice::ReadOnly))
            return fail(tr("%1 could not be read: %2.").arg(leftToRight(path), current.errorString()));
        QString problem;
        // Parsed again in full, because inspect() kept just a few values while rewriting needs the
        // whole entry.
        const KeyFile file = loadKeyFile(current.read(largestEntry), &problem);
        if (!file)
            return fail(tr("%1 could not be changed, as it cannot be read as a desktop entry: %2.")
                            .arg(leftToRight(path), problem));
        // With nothing of the user's in it, the entry can go: makeLoginItem's path and the
        // template are enough to make it anew.
        if (!enabled && holdsOnlyOwnedKeys(file.get())) {
            QFile own(path);
            if (!own.remove())
                return fail(tr("%1 could not be removed: %2.").arg(leftToRight(path), own.errorString()));
            return true;
        }
        // Both keys are brought into line, since inspect() takes either one as off: leaving
        // Hidden=true beside an enabled GNOME key would keep the entry off. Exec is left alone, as
        // it already leads to this launcher. A missing Hidden key is no error here.
        if (enabled)
            g_key_file_remove_key(file.get(), mainGroup, hiddenKey, nullptr);
        else
            g_key_file_set_value(file.get(), mainGroup, hiddenKey, "true");
        g_key_file_set_value(file.get(), mainGroup, gnomeEnabledKey, enabled ? "true" : "false");
        text = keyFileText(file.get());
    } else {
        const QString folder = QFileInfo(path).path();
        // mkpath also succeeds when the folder is already there.
        if (!QDir().mkpath(folder))
            return fail(tr("The folder %1 could not be made.").arg(leftToRight(folder)));
        text = entryText(program_).toUtf8();
    }
    // Written beside and renamed into place: the desktop never reads half an entry.
    QSaveFile file(path);
    // commit() fails too if an earlier write did, and until it succeeds the previous entry keeps
    // its content.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0 || !file.commit())
        return fail(tr("%1 could not be written: %2.").arg(leftToRight(path), file.errorString()));
    return true;
}

// The application object must exist by now, as Qt takes the binary's path from it.
std::unique_ptr<LoginItem> makeLoginItem() {
    return std::make_unique<XdgAutostart>(QCoreApplication::applicationFilePath());
}

} // namespace tarvolin
