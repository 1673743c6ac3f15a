#include "platform/QtDialogs.h"
#include "platform/Activation.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace tarvolin {

namespace {
const QString dialogTitle = QStringLiteral("Tarvolin Launcher");
}

bool QtDialogs::alert(const QString& message, const std::optional<QString>& description) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(dialogTitle);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setText(message);
    if (description)
        box.setInformativeText(*description);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    activation::activateApplication();
    box.exec();
    return box.clickedButton() == ok;
}

std::optional<QString> QtDialogs::chooseFolder(QWidget* parent, const QString& startFolder) {
    QFileDialog dialog(parent);
    dialog.setDirectory(startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::ReadOnly, true); // no "create folder"
    activation::activateApplication();
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // An absolute path without a trailing "/" (the root folder stays "/").
    return QDir::cleanPath(QDir(dialog.selectedFiles().constFirst()).absolutePath());
}

void QtDialogs::notice(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    activation::activateApplication(); // else it would show behind the front application on macOS
    box->show();
}

std::optional<int> QtDialogs::question(const QString& message, const QString& description, const QStringList& answers) {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(dialogTitle);
    box.setText(message);
    box.setInformativeText(description);
    std::vector<QAbstractButton*> buttons;
    for (const QString& answer : answers)
        buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setEscapeButton(cancel);
    if (!buttons.empty())
        box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    activation::activateApplication();
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    return std::nullopt;
}

} // namespace tarvolin
