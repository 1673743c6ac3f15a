#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"

#include <algorithm>

namespace tarvolin {

namespace {

QString whyNotOpened(const QUrl& url, const BrowserEntry* chosen, const OpenFailure& failure) {
    const QString address = url.toString(QUrl::FullyEncoded);
    const QString browser = chosen ? chosen->name : QStringLiteral("the default web browser");
    const QString detail = failure.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(failure.detail);
    switch (failure.reason) {
    case OpenFailure::Reason::NoBrowser:
        return QStringLiteral("%1 could not be opened: no web browser is installed to open web addresses. "
                              "Install one, then try again.")
            .arg(address);
    case OpenFailure::Reason::NotInstalled:
        return QStringLiteral("%1 could not be opened: %2, the browser chosen in Preferences, is not installed. "
                              "Choose another browser there, or \"%3\".")
            .arg(address, browser, defaultBrowserTitle());
    case OpenFailure::Reason::StartFailed:
        break;
    }
    return QStringLiteral("%1 could not be opened: %2 could not be started%3.").arg(address, browser, detail);
}

} // namespace

// The result of opening is the desktop's answer, not the page's: once a browser has started, what
// it shows is its own affair. A request the desktop refuses is told at once, once for each request.
void AppDelegate::openBrowser(const QUrl& url) {
    if (!isWebAddress(url))
        return;
    const int selected = optionClientBrowser->currentIndex();
    const BrowserEntry* chosen = nullptr;
    if (selected > defaultBrowserItem) {
        chosen = browserNamed(supportedBrowsers, optionClientBrowser->itemText(selected));
        if (!chosen)
            return;
    }
    const OpenResult failure = chosen ? workspace_.openWith(chosen->id, {url}) : workspace_.openDefault(url);
    if (failure)
        tellUser(QStringLiteral("The address could not be opened"), whyNotOpened(url, chosen, *failure));
}

void AppDelegate::openTarvolin(QObject*) {
    openClient(Client::Tarvolin);
}

void AppDelegate::openRunner(QObject*) {
    openClient(Client::Runner);
}

void AppDelegate::openScheduler(QObject*) {
    openClient(Client::Scheduler);
}

// While the service is starting, a client opens once it answers: a page opened earlier would only
// show that nothing answers yet. Asked twice meanwhile, it still opens once.
void AppDelegate::openClient(Client client) {
    if (serviceState() != ServiceState::Starting) {
        openClientNow(client);
        return;
    }
    if (std::find(pendingOpens_.begin(), pendingOpens_.end(), client) == pendingOpens_.end())
        pendingOpens_.push_back(client);
}

void AppDelegate::openClientNow(Client client) {
    const SettingKey key = client == Client::Tarvolin ? keys::tarvolinUrl
                           : client == Client::Runner ? keys::runnerUrl
                                                      : keys::schedulerUrl;
    if (const auto url = prefs.URLForKey(key))
        openBrowser(*url);
}

void AppDelegate::homePagePressed(QObject*) {
    if (const auto url = parseAddress(homePageUrl))
        openBrowser(*url);
}

} // namespace tarvolin
