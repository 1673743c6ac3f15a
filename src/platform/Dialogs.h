#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace tarvolin {

/// Modal dialogs and passive notices. Tests put a scripted double in its place, because a modal
/// dialog cannot answer itself.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// A critical alert with one "OK" button; returns true when it ended with that button. While the
    /// same alert (headline and text) is up, a request for it raises that one and returns false at once.
    virtual bool alert(const QString& message, const std::optional<QString>& description) = 0;
    /// A folders-only chooser that opens in `startFolder`; the chosen folder's absolute path, or
    /// nothing when cancelled.
    virtual std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder) = 0;
    /// A passive notice that does not wait for the user.
    virtual void notice(const QString& title, const QString& text) = 0;
    /// Brings every alert that is up to the front, over the launcher's windows.
    virtual void raiseAlerts() = 0;
};

} // namespace tarvolin
