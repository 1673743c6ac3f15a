#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace tarvolin {

namespace {

QString translated(const char* text) {
    return QCoreApplication::translate("tarvolin::AppDelegate", text);
}

// Whole sentences for each case, so that a translation can order them as its language needs.
QString whyNotOpened(const QString& text, const BrowserEntry* chosen, const OpenFailure& failure) {
    const QString address = leftToRight(text);
    switch (failure.reason) {
    case OpenFailure::Reason::NoBrowser:
        return translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                            "%1 could not be opened: no web browser is installed to open web "
                                            "addresses. Install one, then try again."))
            .arg(address);
    case OpenFailure::Reason::NotInstalled:
        return translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                            "%1 could not be opened: %2, the browser chosen in Preferences, is not "
                                            "installed. Choose another browser there, or \"%3\"."))
            .arg(address, chosen ? chosen->name : defaultBrowserTitle(), defaultBrowserTitle());
    case OpenFailure::Reason::StartFailed:
        break;
    }
    if (!chosen)
        return failure.detail.isEmpty()
                   ? translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                                  "%1 could not be opened: the default web browser could not be "
                                                  "started."))
                         .arg(address)
                   : translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                                  "%1 could not be opened: the default web browser could not be "
                                                  "started (%2)."))
                         .arg(address, failure.detail);
    return failure.detail.isEmpty()
               ? translated(
                     QT_TRANSLATE_NOOP("tarvolin::AppDelegate", "%1 could not be opened: %2 could not be started."))
                     .arg(address, chosen->name)
               : translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                              "%1 could not be opened: %2 could not be started (%3)."))
                     .arg(address, chosen->name, failure.detail);
}

QString whyNotWeb(const QString& address, AddressProblem problem) {
    if (problem == AddressProblem::PortTooLarge)
        return translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                            "%1 could not be opened: its port is larger than 65535, so no browser can "
                                            "reach it. Correct the address in the product's properties file."))
            .arg(leftToRight(address));
    return translated(QT_TRANSLATE_NOOP("tarvolin::AppDelegate",
                                        "%1 could not be opened: only web addresses (http or https, with a host) are "
                                        "opened. Correct the address in the product's properties file."))
        .arg(leftToRight(address));
}

} // namespace

// The address goes to the desktop as the text it is: nothing is appended, encoded or normalised.
// The result of opening is the desktop's answer, not the page's: once a browser has started, what
// it shows is its own affair. A request that cannot be served is told at once, once for each request.
std::optional<QString> AppDelegate::openBrowser(const QString& address) {
    if (const AddressProblem problem = addressProblem(address); problem != AddressProblem::None) {
        const QString why = whyNotWeb(address, problem);
        tellUser(tr("The address could not be opened"), why);
        return why;
    }
    const int selected = optionClientBrowser->currentIndex();
    const BrowserEntry* chosen = nullptr;
    if (selected > defaultBrowserItem) {
        chosen = browserNamed(supportedBrowsers, optionClientBrowser->itemText(selected));
        if (!chosen)
            return std::nullopt; // the list is built from the catalogue: cannot happen
    }
    const OpenResult failure =
        chosen ? workspace_.openWith(chosen->id, QStringList{address}) : workspace_.openDefault(address);
    if (!failure)
        return std::nullopt;
    const QString why = whyNotOpened(address, chosen, *failure);
    tellUser(tr("The address could not be opened"), why);
    return why;
}

// While the service is starting, a client opens once it answers: a page opened earlier would only
// show that nothing answers yet. Asked twice meanwhile, it still opens once.
std::optional<QString> AppDelegate::openClient(SettingKey key) {
    if (serviceState() != ServiceState::Starting)
        return openClientNow(key);
    const auto same = [key](SettingKey pending) { return std::strcmp(pending.name, key.name) == 0; };
    if (std::none_of(pendingOpens_.begin(), pendingOpens_.end(), same))
        pendingOpens_.push_back(key);
    return std::nullopt;
}

std::optional<QString> AppDelegate::openClientNow(SettingKey key) {
    if (const auto address = prefs.URLForKey(key))
        return openBrowser(*address);
    return std::nullopt;
}

void AppDelegate::openTarvolin(QObject*) {
    openClient(keys::tarvolinUrl);
}

void AppDelegate::openRunner(QObject*) {
    openClient(keys::runnerUrl);
}

void AppDelegate::openScheduler(QObject*) {
    openClient(keys::schedulerUrl);
}

void AppDelegate::homePagePressed(QObject*) {
    if (parseAddress(homePageUrl))
        openBrowser(homePageUrl);
}

} // namespace tarvolin
