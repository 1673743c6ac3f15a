#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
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

/// The supported browsers of this system, in the order of the browser list: Safari, Firefox and
/// Chrome on macOS; Firefox, Chrome and Chromium elsewhere.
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

/// Why an address may not go to a browser.
enum class AddressProblem {
    None,        ///< an absolute http or https address with a host: it may go
    NotWeb,      ///< another scheme, a relative reference, no host, or no URI at all
    PortTooLarge ///< a port above 65535, which no browser can reach
};

/// Judges the address's text as it stands: nothing in it is rewritten, and the scheme is compared
/// without regard to case, as URI schemes are.
AddressProblem addressProblem(QStringView address);
inline bool isWebAddress(QStringView address) {
    return addressProblem(address) == AddressProblem::None;
}

} // namespace tarvolin
