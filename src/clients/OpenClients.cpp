#include "core/AppDelegate.h"
#include "core/SettingsKeys.h"
#include "platform/Workspace.h"

namespace tarvolin {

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
    if (const auto url = parseAddress(homePageUrl))
        openBrowser(*url);
}

} // namespace tarvolin
