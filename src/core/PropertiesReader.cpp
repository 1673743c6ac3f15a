#include "core/AppDelegate.h"
#include "core/InstallContract.h"
#include "core/Properties.h"
#include "core/SettingsKeys.h"

#include <QFile>
#include <QFileInfo>

namespace tarvolin {

namespace {

// Only a regular file is read: opening a FIFO or a device could block the launcher for good.
std::optional<QByteArray> readRegularFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

} // namespace

void AppDelegate::readPropertiesFile() {
    const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
    if (!folder)
        return;
    const QString path = *folder + QLatin1String(install::propertiesFile);
    if (!QFileInfo::exists(path)) {
        messageBox(QStringLiteral("Please select a valid Halvex Tarvolin program folder in Preferences."),
                   QStringLiteral("The config/tarvolin.properties file could not be found in ") + *folder);
        return;
    }
    const auto bytes = readRegularFile(path);
    if (!bytes)
        return;
    if (!isStrictUtf8(*bytes))
        return;

    const ClientAddresses addresses = parseClientAddresses(QByteArrayView(*bytes));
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
