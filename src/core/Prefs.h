#pragma once

#include "core/SettingsKeys.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace tarvolin {

/**
 * The per-user settings store: an INI file under $XDG_CONFIG_HOME/Halvex/TarvolinLauncher.conf.
 * Every write is synced to disk at once; a write that does not reach the disk emits writeFailed, and
 * only such a write (a line of the file that the reader could not parse is no failure of a write).
 * Addresses are kept as plain text so that a person can read and edit the file.
 */
class Prefs final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* organisation = "Halvex";
    static constexpr const char* application = "TarvolinLauncher";

    explicit Prefs(QObject* parent = nullptr);

    std::optional<QString> stringForKey(SettingKey key) const;
    /// 0 when the key is absent or holds no integer.
    qint64 integerForKey(SettingKey key) const;
    /// The stored address, when the key holds text that parses as a URL.
    std::optional<QUrl> URLForKey(SettingKey key) const;
    /// The stored value of whatever type; an invalid QVariant when absent.
    QVariant valueForKey(SettingKey key) const;

    void setInteger(qint64 value, SettingKey key);
    /// Stores the address as the exact text given.
    void setURL(const QString& url, SettingKey key);
    /// Stores the text; an absent value removes the key.
    void setValue(const std::optional<QString>& value, SettingKey key);

Q_SIGNALS:
    /// A write did not reach the disk. `fileName` is the store's file.
    void writeFailed(const QString& fileName);

private:
    void persist();

    mutable QSettings store_;
};

} // namespace tarvolin
