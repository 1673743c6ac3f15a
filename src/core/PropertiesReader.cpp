#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/InstallContract.h"
#include "core/Properties.h"
#include "core/SettingsKeys.h"

#include <QFile>
#include <QFileInfo>

namespace tarvolin {

namespace {

struct FileContents {
    enum class Outcome { Read, Unreadable, TooLarge };
    Outcome outcome = Outcome::Unreadable;
    QByteArray bytes;
    QString whyUnreadable; ///< for the user, when unreadable
};

// Only a regular file is read: opening a FIFO or a device could block the launcher for good. It is
// read up to one byte past the limit, whatever size it claims: a sparse file claims any size, and
// files under /proc claim none at all.
FileContents readAtMost(const QString& path, qsizetype limit) {
    FileContents contents;
    if (const QFileInfo info(path); !info.isFile()) {
        //: Why a file could not be read, in "%1 could not be read: %2."
        contents.whyUnreadable = info.isDir() ? AppDelegate::tr("it is a folder, not a file")
                                              //: Why a file could not be read, in "%1 could not be read: %2."
                                              : AppDelegate::tr("it is not a regular file");
        return contents;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        contents.whyUnreadable = file.errorString();
        return contents;
    }
    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype total = 0;
    while (total < bytes.size()) {
        const qint64 got = file.read(bytes.data() + total, bytes.size() - total);
        if (got < 0) {
            contents.whyUnreadable = file.errorString();
            return contents;
        }
        if (got == 0)
            break;
        total += qsizetype(got);
    }
    if (total > limit) {
        contents.outcome = FileContents::Outcome::TooLarge;
        return contents;
    }
    bytes.truncate(total);
    contents.outcome = FileContents::Outcome::Read;
    contents.bytes = std::move(bytes);
    return contents;
}

} // namespace

void AppDelegate::readPropertiesFile() {
    const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
    if (!folder)
        return;
    const QString path = *folder + QLatin1String(install::propertiesFile);
    if (!QFileInfo::exists(path)) {
        messageBox(tr("Please select a valid Halvex Tarvolin program folder in Preferences."),
                   tr("The config/tarvolin.properties file could not be found in %1").arg(leftToRight(*folder)));
        return;
    }
    const FileContents contents = readAtMost(path, maxPropertiesFileSize);
    if (contents.outcome == FileContents::Outcome::TooLarge) {
        messageBox(tr("Tarvolin Launcher could not use the properties file."),
                   tr("%1 is larger than %2 KB, which no Tarvolin properties file is. It was not read, "
                      "and the web client addresses stay as they were.")
                       .arg(leftToRight(path), QString::number(maxPropertiesFileSize / 1024)));
        return;
    }
    QString whyUnusable = contents.whyUnreadable;
    if (contents.outcome == FileContents::Outcome::Read && !isStrictUtf8(contents.bytes))
        //: Why a file could not be read, in "%1 could not be read: %2."
        whyUnusable = tr("it is not UTF-8 text");
    if (!whyUnusable.isEmpty()) {
        messageBox(tr("Tarvolin Launcher could not use the properties file."),
                   tr("%1 could not be read: %2. The web client addresses stay as they were.")
                       .arg(leftToRight(path), whyUnusable));
        return;
    }

    const ClientAddresses addresses = parseClientAddresses(QByteArrayView(contents.bytes));
    if (addresses.tarvolinUrl) {
        prefs.setURL(*addresses.tarvolinUrl, keys::tarvolinUrl);
        prefs.setURL(*addresses.runnerUrl, keys::runnerUrl);
    }
    if (addresses.schedulerUrl)
        prefs.setURL(*addresses.schedulerUrl, keys::schedulerUrl);
    if (addresses.testPath)
        prefs.setURL(*addresses.testPath, keys::testPath);
}

} // namespace tarvolin
