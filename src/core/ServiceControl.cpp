#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/InstallContract.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/Dialogs.h"
#include "platform/Workspace.h"
#include "service/ReadinessProbe.h"
#include "service/ServiceOutput.h"
#include "ui/ConsoleWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>

#include <signal.h>

namespace tarvolin {

namespace {

// How many lines of the service's standard error an unexpected end quotes.
constexpr int lastErrorLinesTold = 5;

bool startScriptExists(const Prefs& prefs) {
    const auto folder = prefs.stringForKey(keys::tarvolinBasePath);
    return folder && QDir::isAbsolutePath(*folder) && QFileInfo::exists(*folder + QLatin1String(install::startScript));
}

} // namespace

ServiceState AppDelegate::serviceState() const {
    if (tarvolinService->isStopping())
        return ServiceState::Stopping;
    if (tarvolinService->isRunning())
        return serviceReady_ ? ServiceState::Running : ServiceState::Starting;
    // Before the launch (the address is being checked, the user asked) and while a restart is due,
    // the service is on its way: a stop cancels it.
    if (addressCheck_ || askingToStartAnyway_ || (restartTimer_ && restartTimer_->isActive()))
        return ServiceState::Starting;
    return ServiceState::Stopped;
}

void AppDelegate::startService(QObject* sender) {
    // Started from the menu: the console comes up as soon as the service runs. The start-up's own
    // start shows it once the service has settled.
    consoleOnLaunch_ = sender == menuItemService.qaction() && serviceState() == ServiceState::Stopped;
    requestStart();
}

void AppDelegate::requestStart(std::function<void(StartOutcome)> done) {
    if (serviceState() != ServiceState::Stopped) {
        menuItemServiceUpdate(); // a running service is left alone; the Runner entry is looked at again
        if (done)
            done(StartOutcome::AlreadyRunning);
        return;
    }
    restartPolicy_ = RestartPolicy(restartTiming); // the user has taken over
    startDone_ = std::move(done);
    // A second service would find the address taken and end at once: first look whether something
    // already answers there, when it is this machine's.
    const auto url = prefs.URLForKey(keys::tarvolinUrl);
    const auto target = url ? probeTargetOf(QUrl(*url)) : std::nullopt;
    if (target && isThisMachine(target->host) && startScriptExists(prefs)) {
        addressCheck_ = std::make_unique<AddressCheck>(*target, addressCheckLimit);
        connect(addressCheck_.get(), &AddressCheck::finished, this, &AppDelegate::onAddressChecked);
        addressCheck_->start();
        menuItemServiceUpdate();
        return;
    }
    launchService();
}

void AppDelegate::onAddressChecked(bool answering) {
    addressCheck_.release()->deleteLater(); // it is still emitting
    if (!answering) {
        launchService();
        return;
    }
    if (startDone_) {
        finishStart(StartOutcome::AddressInUse);
        menuItemServiceUpdate();
        return;
    }
    // Asked from the event loop, not from within the check's signal.
    askingToStartAnyway_ = true;
    QTimer::singleShot(0, this, &AppDelegate::askWhetherToStartAnyway);
}

void AppDelegate::askWhetherToStartAnyway() {
    if (!askingToStartAnyway_)
        return; // stopped meanwhile
    const QString address = prefs.stringForKey(keys::tarvolinUrl).value_or(QString());
    const std::optional<int> answer =
        dialogs_.question(tr("Something is already answering at %1.").arg(leftToRight(address)),
                          tr("It may be a Tarvolin service started outside the launcher. A second service would find "
                             "its address taken."),
                          {tr("Open Tarvolin"), tr("Start Anyway")});
    if (!askingToStartAnyway_)
        return; // stopped or quit while the question was open
    askingToStartAnyway_ = false;
    if (answer == 1) {
        launchService();
        return;
    }
    menuItemServiceUpdate();
    if (answer == 0)
        openClientNow(keys::tarvolinUrl);
}

void AppDelegate::launchService() {
    tarvolinService = std::make_unique<ServiceProcess>();
    connect(tarvolinService.get(), &ServiceProcess::exited, this, &AppDelegate::onServiceExited);
    connect(tarvolinService.get(), &ServiceProcess::stopFinished, this, &AppDelegate::onServiceStopFinished);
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
    if (tarvolinService->isRunning())
        beginReadiness();
    menuItemServiceUpdate();
    if (std::exchange(consoleOnLaunch_, false) && tarvolinService->isRunning() &&
        option::selected(optionShowServiceConsole))
        showConsole(this);
    finishStart(tarvolinService->isRunning() ? StartOutcome::Started : StartOutcome::Failed);
}

void AppDelegate::finishStart(StartOutcome outcome) {
    if (auto done = std::exchange(startDone_, {}))
        done(outcome);
}

void AppDelegate::beginReadiness() {
    serviceReady_ = false;
    readinessProbe_.reset();
    // Only the address the product's own properties name is asked; without one there is nothing to
    // wait for.
    const auto url = prefs.URLForKey(keys::tarvolinUrl);
    const auto target = url ? probeTargetOf(QUrl(*url)) : std::nullopt;
    if (!target) {
        serviceReady_ = true;
        return;
    }
    readinessProbe_ = std::make_unique<ReadinessProbe>(*target, readinessTiming);
    connect(readinessProbe_.get(), &ReadinessProbe::ready, this, [this] { onServiceReady(true); });
    connect(readinessProbe_.get(), &ReadinessProbe::gaveUp, this, [this] { onServiceReady(false); });
    readinessProbe_->start();
}

void AppDelegate::onServiceReady(bool answered) {
    // The probe is done for good: nothing of it is left to wake while the service runs.
    readinessProbe_.release()->deleteLater();
    serviceReady_ = true;
    menuItemServiceUpdate();
    if (!answered)
        tellUser(tr("The Tarvolin service does not answer"),
                 tr("Nothing answered at %1 within %2 seconds of the start. The service counts as "
                    "running all the same.")
                     .arg(leftToRight(prefs.stringForKey(keys::tarvolinUrl).value_or(QString())))
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(readinessTiming.bound).count()));
    for (const SettingKey client : std::exchange(pendingOpens_, {}))
        openClientNow(client);
}

void AppDelegate::cancelStart() {
    consoleOnLaunch_ = false;
    addressCheck_.reset();
    askingToStartAnyway_ = false;
    if (restartTimer_)
        restartTimer_->stop();
    readinessProbe_.reset();
    pendingOpens_.clear();
    finishStart(StartOutcome::Cancelled);
}

// The stop runs beside the event loop: the service is stopping until its whole group has ended, and
// the menu follows again then.
void AppDelegate::stopService(QObject*) {
    cancelStart();
    restartPolicy_ = RestartPolicy(restartTiming);
    if (tarvolinService->isRunning())
        tarvolinService->terminate(serviceStopGrace);
    menuItemServiceUpdate();
}

void AppDelegate::menuItemServiceUpdate() {
    const ServiceState state = serviceState();
    if (state == ServiceState::Stopped) {
        menuItemService.setTitle(tr("Start Service"));
        menuItemService.setAction(&AppDelegate::startService);
        menuItemService.setEnabled(true);
        menuItemTarvolin.setEnabled(false);
        menuItemRunner.setEnabled(false);
        menuItemScheduler.setEnabled(false);
    } else {
        // While it stops, nothing more can be asked of it until it has.
        const bool running = state != ServiceState::Stopping;
        menuItemService.setTitle(tr("Stop Service"));
        menuItemService.setAction(&AppDelegate::stopService);
        menuItemService.setEnabled(running);
        menuItemTarvolin.setEnabled(running);
        menuItemRunner.setEnabled(running && isRunnerAvailable());
        menuItemScheduler.setEnabled(running);
    }
    statusItemUpdate();
    if (state != announcedState_) {
        announcedState_ = state;
        Q_EMIT serviceStateChanged(state);
    }
    Q_EMIT serviceStateUpdated(state == ServiceState::Starting || state == ServiceState::Running);
    if (automaticStartWaiting_ && state != ServiceState::Starting)
        finishAutomaticStart();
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
        messageBox(tr("The service's log file does not exist yet."),
                   tr("It is written from the service's next start on: %1").arg(leftToRight(path)));
        return;
    }
    if (const OpenResult failure = workspace_.openDefault(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)))
        messageBox(tr("The service's log file could not be opened."),
                   failure->detail.isEmpty() ? leftToRight(path)
                                             : leftToRight(path) + QStringLiteral("\n\n") + failure->detail);
}

void AppDelegate::onServiceExited(const ServiceProcess::Exit& exit) {
    readinessProbe_.reset();
    pendingOpens_.clear();
    if (exit.requested)
        return;
    // Nobody asked for this: the menu follows at once and the user hears of it.
    QString how =
        exit.bySignal
            ? tr("It was ended by signal %1 (%2).").arg(exit.value).arg(QString::fromLocal8Bit(::strsignal(exit.value)))
            : tr("It exited with status %1.").arg(exit.value);
    // What it said last on standard error usually tells why.
    if (const QStringList said = serviceOutput->lastErrorLines(lastErrorLinesTold); !said.isEmpty())
        how = tr("%1\n\nIts last words on standard error:\n%2").arg(how, said.join(u'\n'));
    automaticStartEnded_ = true; // an automatic start still settling opens nothing
    if (std::exchange(automaticStartWaiting_, false))
        Q_EMIT launchFinished();
    if (!terminating_ && option::selected(optionRestartService)) {
        const auto delay = restartPolicy_.ended(RestartPolicy::Clock::now());
        if (delay) {
            if (!restartTimer_) {
                restartTimer_ = std::make_unique<QTimer>();
                restartTimer_->setSingleShot(true);
                connect(restartTimer_.get(), &QTimer::timeout, this, &AppDelegate::restartService);
            }
            restartTimer_->start(*delay);
            menuItemServiceUpdate();
            const auto seconds = std::chrono::duration<double>(*delay).count();
            tellUser(tr("The Tarvolin service stopped"),
                     tr("It will be started again in %1 s. %2").arg(seconds, 0, 'g', 3).arg(how));
            return;
        }
        menuItemServiceUpdate();
        tellUser(tr("The Tarvolin service keeps stopping"),
                 tr("It stopped %1 times within %2 minutes, so it is not started again. Start it "
                    "from the menu once the cause is mended. %3")
                     .arg(restartPolicy_.recentEnds())
                     .arg(std::chrono::duration_cast<std::chrono::minutes>(restartTiming.window).count())
                     .arg(how));
        restartPolicy_ = RestartPolicy(restartTiming);
        return;
    }
    menuItemServiceUpdate();
    tellUser(tr("The Tarvolin service stopped"), how);
}

void AppDelegate::onServiceStopFinished() {
    menuItemServiceUpdate();
    if (quitRequested_)
        QCoreApplication::quit();
}

void AppDelegate::restartService() {
    if (terminating_ || tarvolinService->isRunning())
        return;
    // No question and no check here: the launcher's own service has just held the address.
    launchService();
}

} // namespace tarvolin
