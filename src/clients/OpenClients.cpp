#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"

namespace tarvolin {

namespace {

// Only absolute web addresses go to a browser: any other scheme from the properties file could open
// local files or other programs, and a text that begins with "-" would reach the browser as a flag.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace

void AppDelegate::openBrowser(const QUrl& url) {
    if (!isWebAddress(url))
        return;
    const int selected = optionClientBrowser->currentIndex();
    if (selected < 0) {
        workspace_.openDefault(url);
        return;
    }
    if (const BrowserEntry* entry = browserNamed(supportedBrowsers, optionClientBrowser->itemText(selected)))
        workspace_.openWith(entry->id, {url});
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
    const QUrl url(homePageUrl, QUrl::StrictMode);
    if (url.isValid())
        openBrowser(url);
}

} // namespace tarvolin
