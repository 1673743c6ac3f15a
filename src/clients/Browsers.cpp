#include "clients/Browsers.h"

#include <QCoreApplication>

namespace tarvolin {

const BrowserTable& browserCatalogue() {
    static const BrowserTable catalogue{{
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari")},
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome")},
    }};
    return catalogue;
}

QString defaultBrowserTitle() {
    return QCoreApplication::translate("tarvolin::AppDelegate", "Default browser");
}

std::array<bool, 3> installedBrowsers(const BrowserTable& catalogue, const QStringList& handlerIds) {
    std::array<bool, 3> installed{};
    for (const QString& handler : handlerIds)
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (handler == catalogue[i].id)
                installed[i] = true;
    return installed;
}

const BrowserEntry* browserNamed(const BrowserTable& catalogue, const QString& title) {
    for (const BrowserEntry& entry : catalogue)
        if (entry.name == title)
            return &entry;
    return nullptr;
}

std::optional<QUrl> parseAddress(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// Any other scheme from the properties file could open local files or other programs, and a text
// that begins with "-" would reach the browser as a command-line flag.
bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

} // namespace tarvolin
