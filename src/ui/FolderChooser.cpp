#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFileInfo>

namespace tarvolin {

void AppDelegate::BasePathSelectorAction(QObject*) {
    setTarvolinBasePath();
}

namespace {

// The chooser opens where the user last chose, while that folder is there; else at home. The
// launcher's own working folder means nothing to the user ("/" when started from a menu or at login).
QString folderToStartIn(const std::optional<QString>& stored) {
    if (stored && !stored->isEmpty() && QFileInfo(*stored).isDir())
        return *stored;
    return QDir::homePath();
}

} // namespace

void AppDelegate::setTarvolinBasePath() {
    const QString startFolder = folderToStartIn(prefs.stringForKey(keys::tarvolinBasePath));
    std::optional<QString> path;
    do {
        path = dialogs_.chooseFolder(window, startFolder);
        if (!path)
            return;
    } while (!isTarvolinInstallPath(*path)); // it has said why; the chooser comes back

    BasePath->setText(*path);
    prefs.setValue(*path, keys::tarvolinBasePath);
    readPropertiesFile();
    followRunnerAvailability();
}

void AppDelegate::followRunnerAvailability() {
    optionOpenRunnerClient->setEnabled(isRunnerAvailable());
    optionOpenRunnerClient->setHidden(!isRunnerAvailable());
    menuItemRunner.setEnabled(tarvolinService->isRunning() && isRunnerAvailable());
    menuItemRunner.setHidden(!isRunnerAvailable());
}

} // namespace tarvolin
