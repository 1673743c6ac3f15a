#include "platform/XdgAutostart.h"
#include "core/Bidi.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <optional>

namespace tarvolin {

namespace desktopentry {

namespace {
// Characters that desktop entries reserve in Exec arguments (freedesktop.org's desktop entry format).
const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
} // namespace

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
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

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
        started = true;
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted && c == u'\\' && i + 1 < exec.size()) {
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

QString unescapeValue(const QString& value) {
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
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
            inGroup = line == QLatin1String("[Desktop Entry]");
            keys.group = keys.group || inGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!inGroup || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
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

QString canonical(const QString& path) {
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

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
    return !path.isEmpty() && QDir::isAbsolutePath(path) && canonical(path) == canonical(program_);
}

XdgAutostart::Entry XdgAutostart::inspect() const {
    Entry entry;
    const QFileInfo info(entryPath());
    if (!info.exists() && !info.isSymLink())
        return entry;
    entry.exists = true;
    QFile file(info.filePath());
    if (!info.isFile() || info.size() > largestEntry || !file.open(QIODevice::ReadOnly))
        return entry; // something we cannot read holds the place: not ours
    const Keys keys = readKeys(file.read(largestEntry));
    if (!keys.group || !keys.exec)
        return entry;
    entry.program = desktopentry::execProgram(*keys.exec);
    entry.ours = isThisLauncher(entry.program);
    entry.disabled = keys.hidden == QLatin1String("true") || keys.gnomeEnabled == QLatin1String("false");
    return entry;
}

LoginItem::State XdgAutostart::state() {
    const Entry entry = inspect();
    if (!entry.exists)
        return State::Off;
    if (!entry.ours)
        return State::Foreign;
    return entry.disabled ? State::Off : State::On;
}

QString XdgAutostart::foreignEntryText(const Entry& entry) const {
    const QString path = leftToRight(QDir::toNativeSeparators(entryPath()));
    if (entry.program.isEmpty())
        return tr("The login entry %1 belongs to another program. Tarvolin Launcher neither changes nor removes it.")
            .arg(path);
    return tr("The login entry %1 belongs to another program (%2). Tarvolin Launcher neither changes nor "
              "removes it.")
        .arg(path, leftToRight(entry.program));
}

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
    if (!enabled) {
        if (!entry.exists)
            return true;
        QFile file(path);
        if (!file.remove())
            return fail(tr("%1 could not be removed: %2.").arg(leftToRight(path), file.errorString()));
        return true;
    }
    if (entry.exists && !entry.disabled)
        return true;
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder))
        return fail(tr("The folder %1 could not be made.").arg(leftToRight(folder)));
    // Written beside and renamed into place: the desktop never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(entryText(program_).toUtf8()) < 0 || !file.commit())
        return fail(tr("%1 could not be written: %2.").arg(leftToRight(path), file.errorString()));
    return true;
}

std::unique_ptr<LoginItem> makeLoginItem() {
    return std::make_unique<XdgAutostart>(QCoreApplication::applicationFilePath());
}

} // namespace tarvolin
