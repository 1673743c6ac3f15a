#pragma once

#include "platform/Dialogs.h"

namespace tarvolin {

class QtDialogs final : public Dialogs {
public:
    bool alert(const QString& message, const std::optional<QString>& description) override;
    std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder) override;
    void notice(const QString& title, const QString& text) override;
};

} // namespace tarvolin
