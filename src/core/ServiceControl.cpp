#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/InstallContract.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"
#include "service/ServiceOutput.h"
#include "ui/ConsoleWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <cstring>

#include <signal.h>

namespace tarvolin {

void AppDelegate::startService(QObject* sender) {
    if (!tarvolinService->isRunning()) {
        tarvolinService = std::make_unique<ServiceProcess>();
        connect(tarvolinService.get(), &ServiceProcess::exited, this, &AppDelegate::onServiceExited);
        tarvolinService->setStopGrace(serviceStopGrace);
        tarvolinService->setLogFolder(serviceLogFolder);
        const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
        const QString script = folder.value_or(QString()) + QLatin1String(install::startScript);
        // A folder that is not absolute names no folder: the checks refuse it too.
        if (folder && QDir::isAbsolutePath(*folder) && QFileInfo::exists(script)) {
            QStringList arguments{script};
            if (option::selected(optionStartServiceInDebugMode))
                arguments << QLatin1String(install::debugArgument);
            QString error;
            tarvolinService->setOutputQueue(serviceOutput->beginRun());
            if (!tarvolinService->launch(QLatin1String(install::shell), arguments, *folder, &error))
                messageBox(tr("The Tarvolin service could not be started."),
                           tr("%1 could not be run in %2: %3.")
                               .arg(leftToRight(QLatin1String(install::shell)), leftToRight(*folder), error));
        }
    }
    menuItemServiceUpdate();
    // Started from the menu: the console comes up at once. The start-up's own start shows it once
    // the service has settled.
    if (sender == menuItemService.qaction() && tarvolinService->isRunning() &&
        option::selected(optionShowServiceConsole))
        showConsole(this);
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

void AppDelegate::showConsole(QObject*) {
    if (!console_)
        console_ = std::make_unique<ConsoleWindow>(*serviceOutput, [this] { openServiceLog(); });
    console_->show();
    console_->raise();
    console_->activateWindow();
}

void AppDelegate::hideConsole(QObject*) {
    if (console_)
        console_->hide();
}

QString AppDelegate::serviceLogPath() const {
    return serviceLogFolder + u'/' + QLatin1String(service::ServiceLog::fileName);
}

void AppDelegate::openServiceLog() {
    // Our own file, opened as the desktop opens it; addresses of the product are never file URLs.
    const QString path = serviceLogPath();
    if (!QFileInfo(path).isFile()) {
        messageBox(QStringLiteral("The service's log file does not exist yet."),
                   QStringLiteral("It is written from the service's next start on: %1").arg(path));
        return;
    }
    if (const OpenResult failure = workspace_.openDefault(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)))
        messageBox(QStringLiteral("The service's log file could not be opened."),
                   failure->detail.isEmpty() ? path : path + QStringLiteral("\n\n") + failure->detail);
}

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
