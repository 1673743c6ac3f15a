#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <optional>

namespace tarvolin {

/// A browser the launcher can open addresses in: its title in the browser list, and the id by
/// which the desktop finds and launches it.
struct BrowserEntry {
    QString name;
    QString id;
};

using BrowserTable = std::array<BrowserEntry, 3>;

/// The supported browsers, in the order of the browser list.
const BrowserTable& browserCatalogue();

/// The browser list's first item stands for the system's default browser; the catalogue follows it.
inline constexpr int defaultBrowserItem = 0;
/// The title of that first item. Choosing it stores no browser at all.
QString defaultBrowserTitle();

/// For each catalogue entry, in order: whether its id occurs, exactly, among the handler ids.
std::array<bool, 3> installedBrowsers(const BrowserTable& catalogue, const QStringList& handlerIds);

/// The first entry whose name equals the title exactly, or nullptr.
const BrowserEntry* browserNamed(const BrowserTable& catalogue, const QString& title);

/// The text as a URL, when it parses as one; a text with blanks, for one, does not.
std::optional<QUrl> parseAddress(const QString& text);

/// Whether the address may go to a browser: an absolute http or https address with a host.
bool isWebAddress(const QUrl& url);

} // namespace tarvolin
