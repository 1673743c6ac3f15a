#include "core/Prefs.h"

#include <QFile>
#include <QRegularExpression>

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

// Only a plain name is taken: it becomes part of a file name or a domain.
QString Prefs::storeApplication() {
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]{0,99}$"));
    const QString name = qEnvironmentVariable(applicationVariable);
    return plainName.match(name).hasMatch() && !name.contains(QStringLiteral("..")) ? name
                                                                                    : QString::fromLatin1(application);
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
