#include "core/AppDelegate.h"
#include "core/OptionCheckbox.h"
#include "platform/LoginItem.h"

#include <QEvent>

#include <functional>

namespace tarvolin {

namespace {

// Runs an action each time the watched widget is shown.
class OnShow final : public QObject {
public:
    OnShow(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action)) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show)
            action_();
        return false;
    }

private:
    std::function<void()> action_;
};

} // namespace

// The desktop holds this option, and it can change it behind our back: the box is read from the
// desktop whenever the window shows, never at start-up, and never kept anywhere else.
void AppDelegate::connectStartAtLogin() {
    connect(optionStartAtLogin, &QCheckBox::clicked, this, [this] { buttonStartAtLogin(optionStartAtLogin); });
    new OnShow(window, [this] { followLoginItem(); });
}

void AppDelegate::followLoginItem() {
    option::setSelected(optionStartAtLogin, loginItem->state() == LoginItem::State::On);
}

void AppDelegate::buttonStartAtLogin(QObject*) {
    QString error;
    if (!loginItem->setEnabled(option::selected(optionStartAtLogin), &error))
        messageBox(tr("Tarvolin Launcher could not change whether it starts when you log in."), error);
    followLoginItem(); // what the desktop now holds, whatever was asked
}

} // namespace tarvolin
