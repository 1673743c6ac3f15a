#include "core/AppDelegate.h"
#include "core/Bidi.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"

#include <QCoreApplication>

namespace tarvolin {

namespace {

QString translated(const char* text) {
    return QCoreApplication::translate("tarvolin::AppDelegate", text);
}

// Whole sentences for each case, so that a translation can order them as its language needs.
QString whyNotOpened(const QUrl& url, const BrowserEntry* chosen, const OpenFailure& failure) {
    const QString address = leftToRight(url.toString(QUrl::FullyEncoded));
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
        tellUser(tr("The address could not be opened"), whyNotOpened(url, chosen, *failure));
}

void AppDelegate::openTarvolin(QObject*) {
    if (const auto url = prefs.URLForKey(keys::tarvolinUrl))
        openBrowser(*url);
}

void AppDelegate::openRunner(QObject*) {
    if (const auto url = prefs.URLForKey(keys::runnerUrl))
        openBrowser(*url);
}

void AppDelegate::openScheduler(QObject*) {
    if (const auto url = prefs.URLForKey(keys::schedulerUrl))
        openBrowser(*url);
}

void AppDelegate::homePagePressed(QObject*) {
    if (const auto url = parseAddress(homePageUrl))
        openBrowser(*url);
}

} // namespace tarvolin
