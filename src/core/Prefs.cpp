#include "core/Prefs.h"

#include <QFile>

#include <sys/stat.h>

namespace tarvolin {

Prefs::Prefs(QObject* parent)
    : QObject(parent), store_(QSettings::NativeFormat, QSettings::UserScope, storeOrganisation(), storeApplication()) {
    store_.setAtomicSyncRequired(true); // a write replaces the file whole, or leaves it as it was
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
    const QVariant value = store_.value(key.name);
    if (!value.isValid() || !value.canConvert<QString>())
        return std::nullopt;
    return value.toString();
}

qint64 Prefs::integerForKey(SettingKey key) const {
    bool ok = false;
    const qint64 value = store_.value(key.name).toLongLong(&ok);
    return ok ? value : 0;
}

std::optional<QString> Prefs::URLForKey(SettingKey key) const {
    auto text = stringForKey(key);
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

QVariant Prefs::valueForKey(SettingKey key) const {
    return store_.value(key.name);
}

// A write of what the key already holds changes nothing, so it does not rewrite the file: the launcher
// stores the same addresses at every start.
void Prefs::setInteger(qint64 value, SettingKey key) {
    const QVariant stored = store_.value(key.name);
    if (stored.isValid() && stored.toString() == QString::number(value))
        return;
    store_.setValue(key.name, value);
    persist();
}

void Prefs::setURL(const QString& url, SettingKey key) {
    setValue(url, key);
}

void Prefs::setValue(const std::optional<QString>& value, SettingKey key) {
    const QVariant stored = store_.value(key.name);
    if (value ? stored.isValid() && stored.typeId() == QMetaType::QString && stored.toString() == *value
              : !stored.isValid())
        return;
    if (value)
        store_.setValue(key.name, *value);
    else
        store_.remove(key.name);
    persist();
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
    const FileIdentity before = identityOf(store_.fileName());
    store_.sync();
    if (store_.status() == QSettings::NoError)
        return;
    const FileIdentity after = identityOf(store_.fileName());
    if (!after.exists || after == before)
        Q_EMIT writeFailed(store_.fileName());
}

} // namespace tarvolin
