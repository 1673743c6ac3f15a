#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/InstallContract.h"
#include "core/SettingsKeys.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace tarvolin {

bool AppDelegate::messageBox(const QString& message, const std::optional<QString>& description) {
    return dialogs_.alert(message, description);
}

// Paths are joined as plain text: the folder is used exactly as stored, even with a trailing "/".
// A folder that is not absolute (a hand-edited settings file) names no folder: it would be looked up
// from wherever the launcher was started, and the start refuses it for the same reason.
bool AppDelegate::isTarvolinInstallPath(const QString& path) {
    if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path + QLatin1String(install::startScript))) {
        messageBox(tr("Please select your Halvex Tarvolin program folder."),
                   tr("The runTarvolin.command script could not be found in %1.").arg(leftToRight(path)));
        return false;
    }
    if (!QFileInfo::exists(path + QLatin1String(install::propertiesFile))) {
        messageBox(tr("Please select a valid Halvex Tarvolin program folder."),
                   tr("The config/tarvolin.properties file could not be found in %1.").arg(leftToRight(path)));
        return false;
    }
    return true;
}

bool AppDelegate::isRunnerAvailable() const {
    const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
    if (!folder || !QDir::isAbsolutePath(*folder))
        return false;
    return QFileInfo::exists(*folder + QLatin1String(install::runnerPage));
}

} // namespace tarvolin
