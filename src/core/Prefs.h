#pragma once

#include "core/SettingsKeys.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tarvolin {

/**
 * The per-user settings store, QSettings' native format: on Linux an INI file,
 * $XDG_CONFIG_HOME/Halvex/TarvolinLauncher.conf; on macOS the defaults domain
 * com.halvex.TarvolinLauncher, the bundle identifier, with integers kept as numbers.
 * Every write is synced to disk at once; a write that does not reach the disk emits writeFailed, and
 * only such a write (a line of the file that the reader could not parse is no failure of a write).
 * Addresses are kept as plain text so that a person can read and edit them.
 *
 * On Linux the file is read only when it is a regular file of at most `largestFile` bytes, and it is
 * never opened in a way that could block. Anything else at its path (a named pipe, a device, a
 * folder, a file too large or one that cannot be read) is refused: the store then starts empty, keeps
 * what is written in memory only, and writes nothing over that file in this run.
 */
class Prefs final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* organisation = "Halvex";
    /// Names the store on macOS, which builds its defaults domain from it: com.halvex.…
    static constexpr const char* organisationDomain = "halvex.com";
    static constexpr const char* application = "TarvolinLauncher";
    /// Names another store for this process and its children, in place of `application`. Tests set it
    /// on macOS, where a store cannot be moved to another folder as XDG_CONFIG_HOME moves it on Linux.
    static constexpr const char* applicationVariable = "TARVOLIN_SETTINGS_APPLICATION";

    /// The largest settings file that is read; a real one is well under a kilobyte.
    static constexpr qint64 largestFile = 1024 * 1024;

    explicit Prefs(QObject* parent = nullptr);
    ~Prefs() override;

    /// Why the file at `path` is not read as a settings file, in words for the user ("is a folder");
    /// nothing when it can be read or when nothing is there. Never blocks. `sentence`, when given,
    /// receives the same as a whole sentence for the user, in the user's language, naming the file.
    static std::optional<QString> refusalOf(const QString& path, QString* sentence = nullptr);
    /// Why this store's file was refused; nothing when the store reads and writes its file.
    std::optional<QString> refusal() const { return refusal_; }
    /// The refusal as a whole sentence for the user ("The settings file … is a folder, not a file.").
    QString refusalSentence() const { return refusalSentence_; }

    /// The organisation and application names the store is kept under.
    static QString storeOrganisation();
    static QString storeApplication();
    /// Where the store keeps its values: the INI file, or on macOS the domain's property list.
    QString fileName() const { return fileName_; }

    std::optional<QString> stringForKey(SettingKey key) const;
    /// 0 when the key is absent or holds no integer.
    qint64 integerForKey(SettingKey key) const;
    /// The stored address, exactly as stored, when the key holds a text that is not empty. Whether
    /// it can be opened is the opener's to judge, and to tell.
    std::optional<QString> URLForKey(SettingKey key) const;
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
    QVariant read(SettingKey key) const;
    void write(SettingKey key, const QVariant& value);
    void persist();

    std::optional<QString> refusal_;
    QString refusalSentence_;
    std::unique_ptr<QSettings> store_; ///< none when the file was refused
    QVariantMap unkept_;               ///< the values of a refused store, in memory only
    QString fileName_;
};

} // namespace tarvolin
