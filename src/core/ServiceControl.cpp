#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/InstallContract.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>

#include <signal.h>

namespace tarvolin {

void AppDelegate::startService(QObject*) {
    if (!tarvolinService->isRunning()) {
        tarvolinService = std::make_unique<ServiceProcess>();
        connect(tarvolinService.get(), &ServiceProcess::exited, this, &AppDelegate::onServiceExited);
        tarvolinService->setStopGrace(serviceStopGrace);
        const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
        const QString script = folder.value_or(QString()) + QLatin1String(install::startScript);
        // A folder that is not absolute names no folder: the checks refuse it too.
        if (folder && QDir::isAbsolutePath(*folder) && QFileInfo::exists(script)) {
            QStringList arguments{script};
            if (option::selected(optionStartServiceInDebugMode))
                arguments << QLatin1String(install::debugArgument);
            QString error;
            if (!tarvolinService->launch(QLatin1String(install::shell), arguments, *folder, &error))
                messageBox(tr("The Tarvolin service could not be started."),
                           tr("%1 could not be run in %2: %3.")
                               .arg(leftToRight(QLatin1String(install::shell)), leftToRight(*folder), error));
        }
    }
    menuItemServiceUpdate();
}

void AppDelegate::stopService(QObject*) {
    if (tarvolinService->isRunning()) {
        tarvolinService->terminate(serviceStopGrace);
        tarvolinService->waitUntilExit();
    }
    menuItemServiceUpdate();
}

void AppDelegate::menuItemServiceUpdate() {
    if (tarvolinService->isRunning()) {
        menuItemService.setTitle(tr("Stop Service"));
        menuItemService.setAction(&AppDelegate::stopService);
        menuItemTarvolin.setEnabled(true);
        menuItemRunner.setEnabled(isRunnerAvailable());
        menuItemScheduler.setEnabled(true);
    } else {
        menuItemService.setTitle(tr("Start Service"));
        menuItemService.setAction(&AppDelegate::startService);
        menuItemTarvolin.setEnabled(false);
        menuItemRunner.setEnabled(false);
        menuItemScheduler.setEnabled(false);
    }
    statusItemUpdate();
    Q_EMIT serviceStateUpdated(tarvolinService->isRunning());
}

void AppDelegate::showConsole(QObject*) {}

void AppDelegate::hideConsole(QObject*) {}

void AppDelegate::onServiceExited(const ServiceProcess::Exit& exit) {
    if (exit.requested)
        return;
    // Nobody asked for this: the menu follows at once and the user hears of it.
    menuItemServiceUpdate();
    const QString how = exit.bySignal
                            ? tr("It was ended by signal %1 (%2).")
                                  .arg(QString::number(exit.value), QString::fromLocal8Bit(::strsignal(exit.value)))
                            : tr("It exited with status %1.").arg(exit.value);
    tellUser(tr("The Tarvolin service stopped"), how);
}

} // namespace tarvolin
