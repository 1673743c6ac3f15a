#pragma once

#include <QAction>
#include <QString>

namespace tarvolin {

class AppDelegate;

/**
 * A status-bar menu entry. It has no target of its own: its action is an operation of the
 * application object, called with the entry as the sender. The action can be switched at any time.
 */
class MenuItem final {
public:
    using Action = void (AppDelegate::*)(QObject* sender);

    explicit MenuItem(AppDelegate& responder);
    MenuItem(const MenuItem&) = delete;
    MenuItem& operator=(const MenuItem&) = delete;

    void setTitle(const QString& title) { action_.setText(title); }
    QString title() const { return action_.text(); }
    void setAction(Action selector) { selector_ = selector; }
    Action action() const { return selector_; }
    void setEnabled(bool enabled) { action_.setEnabled(enabled); }
    bool isEnabled() const { return action_.isEnabled(); }
    void setHidden(bool hidden) { action_.setVisible(!hidden); }
    bool isHidden() const { return !action_.isVisible(); }

    QAction* qaction() { return &action_; }

private:
    QAction action_;
    Action selector_ = nullptr;
};

} // namespace tarvolin
