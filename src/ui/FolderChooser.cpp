#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Dialogs.h"

namespace tarvolin {

void AppDelegate::BasePathSelectorAction(QObject*) {
    setTarvolinBasePath();
}

void AppDelegate::setTarvolinBasePath() {
    std::optional<QString> path;
    do {
        path = dialogs_.chooseFolder(window);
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
    menuItemRunner.setEnabled(serviceState() == ServiceState::Running && isRunnerAvailable());
    menuItemRunner.setHidden(!isRunnerAvailable());
}

} // namespace tarvolin
