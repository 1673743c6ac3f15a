#include "core/AppDelegate.h"
#include "platform/Workspace.h"

#include <QStandardItemModel>

namespace tarvolin {

namespace {

QStandardItem* itemWithTitle(QComboBox& popup, const QString& title) {
    auto* model = qobject_cast<QStandardItemModel*>(popup.model());
    const int index = popup.findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    return model && index >= 0 ? model->item(index) : nullptr;
}

} // namespace

void AppDelegate::fillBrowserPopup() {
    QComboBox& popup = *optionClientBrowser;
    popup.clear();
    for (const BrowserEntry& entry : supportedBrowsers) {
        popup.addItem(entry.name);
        if (QStandardItem* item = itemWithTitle(popup, entry.name))
            item->setEnabled(false);
    }
    // No browser is chosen until the user picks one: the default handler serves meanwhile.
    popup.setCurrentIndex(-1);

    const auto handlers = workspace_.handlersForScheme(QStringLiteral("https"));
    if (!handlers)
        return;
    const auto installed = installedBrowsers(supportedBrowsers, *handlers);
    for (std::size_t i = 0; i < supportedBrowsers.size(); ++i)
        if (installed[i])
            if (QStandardItem* item = itemWithTitle(popup, supportedBrowsers[i].name))
                item->setEnabled(true);
}

} // namespace tarvolin
