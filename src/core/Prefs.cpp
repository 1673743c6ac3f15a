#include "core/Prefs.h"
#include "core/Bidi.h"

#include <QFile>
#include <QLocale>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarvolin {

namespace {

// Why a file is refused: in short English words for scripts and tests ("is a folder, not a file"),
// and as the whole sentence the user reads, in the user's language.
struct Reason {
    QString words;
    QString sentence;
};

Reason reasonOfType(mode_t mode, const QString& file) {
    if (S_ISDIR(mode))
        return {QStringLiteral("is a folder, not a file"),
                Prefs::tr("The settings file %1 is a folder, not a file.").arg(file)};
    if (S_ISFIFO(mode))
        return {QStringLiteral("is a named pipe, not a file"),
                Prefs::tr("The settings file %1 is a named pipe, not a file.").arg(file)};
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return {QStringLiteral("is a device, not a file"),
                Prefs::tr("The settings file %1 is a device, not a file.").arg(file)};
    if (S_ISSOCK(mode))
        return {QStringLiteral("is a socket, not a file"),
                Prefs::tr("The settings file %1 is a socket, not a file.").arg(file)};
    return {QStringLiteral("is not a regular file"),
            Prefs::tr("The settings file %1 is not a regular file.").arg(file)};
}

Reason unreadable(const QString& error, const QString& file) {
    return {QStringLiteral("cannot be read (%1)").arg(error),
            Prefs::tr("The settings file %1 cannot be read (%2).").arg(file, error)};
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

// The type is looked at before anything is opened, so a device is never opened at all, and the file
// is opened without blocking (a named pipe put there after the look would wait for a writer) and
// looked at again through what was opened.
std::optional<QString> Prefs::refusalOf(const QString& path, QString* sentence) {
    const QString file = leftToRight(path);
    const auto refuse = [sentence](const Reason& reason) -> std::optional<QString> {
        if (sentence)
            *sentence = reason.sentence;
        return reason.words;
    };
    const QByteArray local = QFile::encodeName(path);
    struct stat status {};
    // Nothing reachable there (absent, or a file in place of a folder on the way): nothing to read, and
    // a write that fails is told as such.
    if (::stat(local.constData(), &status) != 0)
        return std::nullopt;
    const auto refusalOfStatus = [&](const struct stat& found) -> std::optional<QString> {
        if (!S_ISREG(found.st_mode))
            return refuse(reasonOfType(found.st_mode, file));
        if (found.st_size > largestFile) {
            const QString size = QLocale::system().toString(qint64(found.st_size));
            const QString most = QLocale::system().toString(largestFile);
            return refuse(
                {QStringLiteral("is %1 bytes long, more than the %2 bytes a settings file may have").arg(size, most),
                 tr("The settings file %1 is %2 bytes long, more than the %3 bytes a settings file may "
                    "have.")
                     .arg(file, size, most)});
        }
        return std::nullopt;
    };
    if (auto refused = refusalOfStatus(status))
        return refused;
    const int descriptor = ::open(local.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return errno == ENOENT ? std::nullopt : refuse(unreadable(systemError(errno), file));
    const bool looked = ::fstat(descriptor, &status) == 0;
    const int lookError = errno;
    ::close(descriptor);
    if (!looked)
        return refuse(unreadable(systemError(lookError), file));
    return refusalOfStatus(status);
}

// On macOS the store is the system's defaults, which its own service reads; elsewhere it is one INI
// file that this process reads itself, and only that file: no folder-wide or system-wide fallbacks.
Prefs::Prefs(QObject* parent) : QObject(parent) {
#ifdef Q_OS_MACOS
    store_ = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, storeOrganisation(),
                                         storeApplication());
    fileName_ = store_->fileName();
#else
    fileName_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' + storeOrganisation() +
                u'/' + storeApplication() + QStringLiteral(".conf");
    refusal_ = refusalOf(fileName_, &refusalSentence_);
    if (refusal_)
        return;
    store_ = std::make_unique<QSettings>(fileName_, QSettings::IniFormat);
#endif
    store_->setAtomicSyncRequired(true); // a write replaces the file whole, or leaves it as it was
}

Prefs::~Prefs() = default;

QVariant Prefs::read(SettingKey key) const {
    return store_ ? store_->value(key.name) : unkept_.value(QString::fromLatin1(key.name));
}

void Prefs::write(SettingKey key, const QVariant& value) {
    if (!store_) {
        if (value.isValid())
            unkept_.insert(QString::fromLatin1(key.name), value);
        else
            unkept_.remove(QString::fromLatin1(key.name));
        return;
    }
    if (value.isValid())
        store_->setValue(key.name, value);
    else
        store_->remove(key.name);
    persist();
}

// On macOS QSettings takes the domain from the organisation's Internet domain when it is given one;
// elsewhere the organisation's name is the folder of the INI file.
QString Prefs::storeOrganisation() {
#ifdef Q_OS_MACOS
    return QString::fromLatin1(organisationDomain);
#else
    return QString::fromLatin1(organisation);
#endif
}

namespace {

// A letter or digit first, then letters, digits, dots and hyphens, at most 100 in all, and no "..".
// A plain loop: a regular expression here would map its whole engine at every start.
bool isPlainName(const QString& name) {
    const auto plain = [](QChar c, bool first) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               (!first && (u == u'.' || u == u'-'));
    };
    if (name.isEmpty() || name.size() > 100 || name.contains(QStringLiteral("..")))
        return false;
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!plain(name[i], i == 0))
            return false;
    return true;
}

} // namespace

// Only a plain name is taken: it becomes part of a file name or a domain.
QString Prefs::storeApplication() {
    const QString name = qEnvironmentVariable(applicationVariable);
    return isPlainName(name) ? name : QString::fromLatin1(application);
}

std::optional<QString> Prefs::stringForKey(SettingKey key) const {
    const QVariant value = read(key);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

qint64 Prefs::integerForKey(SettingKey key) const {
    bool ok = false;
    const qint64 value = read(key).toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<QString> Prefs::URLForKey(SettingKey key) const {
    auto text = stringForKey(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QVariant Prefs::valueForKey(SettingKey key) const {
    return read(key);
}

// A write of what the key already holds changes nothing, so it does not rewrite the file: the launcher
// stores the same addresses at every start.
void Prefs::setInteger(qint64 value, SettingKey key) {
    const QVariant stored = read(key);
    if (stored.isValid() && stored.toString() == QString::number(value))
        return;
    write(key, value);
}

void Prefs::setURL(const QString& url, SettingKey key) {
    setValue(url, key);
}

void Prefs::setValue(const std::optional<QString>& value, SettingKey key) {
    const QVariant stored = read(key);
    if (value ? stored.isValid() && stored.typeId() == QMetaType::QString && stored.toString() == *value
              : !stored.isValid())
        return;
    write(key, value ? QVariant(*value) : QVariant());
}

namespace {

// Which file is at the path: the store writes a new file and renames it over the old one, so a write
// that reached the disk leaves a different file there.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino};
}

} // namespace

// QSettings keeps the first problem it met for good: a line it could not parse when it read the file
// would mark every later write as failed. While it reports no problem, a write succeeded; once it
// reports one, the disk says whether this write reached it.
void Prefs::persist() {
    const FileIdentity before = identityOf(fileName_);
    store_->sync();
    if (store_->status() == QSettings::NoError)
        return;
    const FileIdentity after = identityOf(fileName_);
    if (!after.exists || after == before)
        Q_EMIT writeFailed(fileName_);
}

} // namespace tarvolin
