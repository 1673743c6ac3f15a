#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <vector>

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

/// For each catalogue entry, in order: whether its id occurs, exactly, among the handler ids.
std::array<bool, 3> installedBrowsers(const BrowserTable& catalogue, const QStringList& handlerIds);

/// The first entry whose name equals the title exactly, or nullptr.
const BrowserEntry* browserNamed(const BrowserTable& catalogue, const QString& title);

} // namespace tarvolin
