#include "core/AppDelegate.h"
#include "platform/Workspace.h"

#include <QEvent>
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
    listSupportedBrowsers();
    enableInstalledBrowsers();
}

void AppDelegate::listSupportedBrowsers() {
    QComboBox& popup = *optionClientBrowser;
    popup.clear();
    // The system's default browser comes first and is chosen until the user picks another: it is
    // always there to go back to.
    popup.addItem(defaultBrowserTitle());
    for (const BrowserEntry& entry : supportedBrowsers) {
        popup.addItem(entry.name);
        if (QStandardItem* item = itemWithTitle(popup, entry.name))
            item->setEnabled(false);
    }
    popup.setCurrentIndex(defaultBrowserItem);
}

void AppDelegate::enableInstalledBrowsers() {
    QComboBox& popup = *optionClientBrowser;
    const auto handlers = workspace_.handlersForScheme(QStringLiteral("https"));
    if (!handlers)
        return;
    const auto installed = installedBrowsers(supportedBrowsers, *handlers);
    for (std::size_t i = 0; i < supportedBrowsers.size(); ++i)
        if (installed[i])
            if (QStandardItem* item = itemWithTitle(popup, supportedBrowsers[i].name))
                item->setEnabled(true);
}

// Asking the desktop which browsers are installed loads its application index; only a person looking
// at the list needs the answer, so at start-up it waits until the window is first shown.
void AppDelegate::enableInstalledBrowsersWhenShown() {
    window->installEventFilter(this);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window && event->type() == QEvent::Show) {
        window->removeEventFilter(this);
        enableInstalledBrowsers();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tarvolin
