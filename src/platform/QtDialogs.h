#pragma once

#include "platform/Dialogs.h"

#include <QPointer>

#include <vector>

class QMessageBox;

namespace tarvolin {

class QtDialogs final : public Dialogs {
public:
    bool alert(const QString& message, const std::optional<QString>& description) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder) override;
    void notice(const QString& title, const QString& text) override;
    void raiseAlerts() override;

private:
    /// An alert on screen and what it says; a request for the same words raises it.
    struct Shown {
        QString headline;
        std::optional<QString> text;
        QPointer<QMessageBox> box;
    };
    QMessageBox* findShown(const QString& headline, const std::optional<QString>& text);

    std::vector<Shown> shown_;
};

} // namespace tarvolin
