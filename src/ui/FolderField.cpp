#include "ui/FolderField.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>

namespace tarvolin {

FolderField::FolderField(QWidget* parent) : QWidget(parent) {
    // A Tab stop until the edit takes its place in the order.
    setFocusPolicy(Qt::StrongFocus);
}

void FolderField::setText(const QString& text) {
    text_ = text;
    if (edit_)
        edit_->setText(text);
}

void FolderField::makeEdit() {
    QWidget* parent = parentWidget();
    if (edit_ || !parent || !parent->layout())
        return;
    auto* edit = new QLineEdit(text_, parent);
    edit->setObjectName(objectName());
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::StrongFocus);
    edit->setLayoutDirection(layoutDirection());
    edit->setMinimumSize(minimumSize());
    edit->setSizePolicy(sizePolicy());
    edit->setAccessibleName(accessibleName());
    edit->setAccessibleDescription(accessibleDescription());
    edit_ = edit;
    setObjectName(objectName() + QLatin1String("Placeholder"));

    // The label that names this field names the edit; a sibling, as Qt's accessibility looks for it.
    for (QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        if (label->buddy() == this)
            label->setBuddy(edit);
    delete parent->layout()->replaceWidget(this, edit);
    QWidget::setTabOrder(this, edit);
    // No focus proxy: a widget whose proxy has the focus says it has it, to a screen reader too.
    setFocusPolicy(Qt::NoFocus);
    hide();
}

} // namespace tarvolin
