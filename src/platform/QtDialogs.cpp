#include "platform/QtDialogs.h"
#include "platform/Activation.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace tarvolin {

namespace {

const QString dialogTitle = QStringLiteral("Tarvolin Launcher");

void raise(QMessageBox* box) {
    activation::activateApplication();
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

QMessageBox* QtDialogs::findShown(const QString& headline, const std::optional<QString>& text) {
    std::erase_if(shown_, [](const Shown& each) { return each.box.isNull(); });
    for (const Shown& each : shown_)
        if (each.headline == headline && each.text == text)
            return each.box;
    return nullptr;
}

// Each alert runs its own modal loop, so a request that came while the same alert is up would open
// one more loop inside it, and another with each further request: it raises the one on screen instead.
bool QtDialogs::alert(const QString& message, const std::optional<QString>& description) {
    if (QMessageBox* up = findShown(message, description)) {
        raise(up);
        return false;
    }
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
    shown_.push_back({message, description, &box});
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

// Each notice is a window of its own without a loop of its own: every attempt that failed is told.
// The headline belongs in the body, where it is never cut short; the title names the program.
void QtDialogs::notice(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, dialogTitle, title, QMessageBox::Ok);
    box->setInformativeText(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    activation::activateApplication(); // else it would show behind the front application on macOS
    box->show();
}

void QtDialogs::raiseAlerts() {
    std::erase_if(shown_, [](const Shown& each) { return each.box.isNull(); });
    for (const Shown& each : shown_)
        raise(each.box);
}

} // namespace tarvolin
