#include "platform/QtDialogs.h"
#include "platform/Activation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace tarvolin {

namespace {
QString dialogTitle() {
    return QCoreApplication::translate("tarvolin::QtDialogs", "Tarvolin Launcher");
}

// A screen reader announces an alert by its name and description: the headline and the text below it,
// rather than the title that every alert of the launcher shares.
void describeForScreenReaders(QMessageBox& box, const QString& headline, const QString& text) {
    box.setAccessibleName(headline);
    box.setAccessibleDescription(text);
}

} // namespace

bool QtDialogs::alert(const QString& message, const std::optional<QString>& description) {
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(dialogTitle());
    // Qt's own "OK", so that it is in the user's language with every other dialog's.
    box.setStandardButtons(QMessageBox::Ok);
    QAbstractButton* ok = box.button(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(ok);
    box.setText(message);
    if (description)
        box.setInformativeText(*description);
    describeForScreenReaders(box, message, description.value_or(QString()));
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
    describeForScreenReaders(*box, title, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    activation::activateApplication(); // else it would show behind the front application on macOS
    box->show();
}

} // namespace tarvolin
