#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "core/SettingsKeys.h"
#include "platform/Activation.h"
#include "platform/Dialogs.h"

namespace tarvolin {

namespace {

// A box restored as mixed goes back to two states at its first click, so a click never stores a mixed value.
void storeOption(Prefs& prefs, QCheckBox* box, SettingKey key) {
    const int state = option::state(box);
    if (state != option::mixed)
        option::setState(box, state);
    prefs.setInteger(state, key);
}

} // namespace

// Controls are bound to what a person does (clicked, activated), never to change signals, which
// also fire when the launcher itself fills the list or restores a state.
void AppDelegate::connectControls() {
    const std::pair<QCheckBox*, void (AppDelegate::*)(QObject*)> boxes[] = {
        {optionStartServiceOnLaunch, &AppDelegate::buttonStartServiceOnLaunch},
        {optionStartServiceInDebugMode, &AppDelegate::buttonStartServiceInDebugMode},
        {optionShowServiceConsole, &AppDelegate::buttonShowServiceConsole},
        {optionOpenTarvolinClient, &AppDelegate::buttonOpenTarvolinClient},
        {optionOpenRunnerClient, &AppDelegate::buttonOpenRunnerClient},
        {optionOpenSchedulerClient, &AppDelegate::buttonOpenSchedulerClient},
    };
    for (const auto& [box, handler] : boxes)
        connect(box, &QCheckBox::clicked, this, [this, box = box, handler = handler] { (this->*handler)(box); });
    connect(optionClientBrowser, &QComboBox::activated, this, [this] { popupClientBrowser(optionClientBrowser); });
    connect(BasePathSelector, &QPushButton::clicked, this, [this] { BasePathSelectorAction(BasePathSelector); });
    connect(homePage, &QPushButton::clicked, this, [this] { homePagePressed(homePage); });
}

void AppDelegate::buttonStartServiceOnLaunch(QObject*) {
    storeOption(prefs, optionStartServiceOnLaunch, keys::optionStartServiceOnLaunch);
}

void AppDelegate::buttonStartServiceInDebugMode(QObject*) {
    storeOption(prefs, optionStartServiceInDebugMode, keys::optionStartServiceInDebugMode);
}

void AppDelegate::buttonShowServiceConsole(QObject*) {
    storeOption(prefs, optionShowServiceConsole, keys::optionShowServiceConsole);
}

void AppDelegate::buttonOpenTarvolinClient(QObject*) {
    storeOption(prefs, optionOpenTarvolinClient, keys::optionOpenTarvolinClient);
}

void AppDelegate::buttonOpenRunnerClient(QObject*) {
    storeOption(prefs, optionOpenRunnerClient, keys::optionOpenRunnerClient);
}

void AppDelegate::buttonOpenSchedulerClient(QObject*) {
    storeOption(prefs, optionOpenSchedulerClient, keys::optionOpenSchedulerClient);
}

// The default browser is stored as no browser at all, so the store then reads as on a first run.
void AppDelegate::popupClientBrowser(QObject*) {
    const int selected = optionClientBrowser->currentIndex();
    prefs.setValue(selected <= defaultBrowserItem ? std::nullopt
                                                  : std::optional(optionClientBrowser->itemText(selected)),
                   keys::optionClientBrowser);
}

void AppDelegate::BasePathAction(QObject*) {}

void AppDelegate::Preferences(QObject*) {
    shownForWantOfTray_ = false; // asked for: it stays when a tray appears
    readPreferences();
    activation::orderFront(window);
    window->activateWindow();
    dialogs_.raiseAlerts(); // an alert still up, from this request or an earlier one, stays in front
}

} // namespace tarvolin
