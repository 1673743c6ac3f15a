#include "platform/QtDialogs.h"
#include "platform/Activation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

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
    auto* box = new QMessageBox(QMessageBox::Warning, dialogTitle(), title, QMessageBox::Ok);
    box->setInformativeText(text);
    describeForScreenReaders(*box, title, text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    activation::activateApplication(); // else it would show behind the front application on macOS
    box->show();
}

std::optional<int> QtDialogs::question(const QString& message, const QString& description, const QStringList& answers) {
    QMessageBox box;
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(dialogTitle());
    box.setText(message);
    box.setInformativeText(description);
    std::vector<QAbstractButton*> buttons;
    for (const QString& answer : answers)
        buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
    QPushButton* cancel = box.addButton(QMessageBox::Cancel); // Qt's own text, in the user's language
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

void QtDialogs::raiseAlerts() {
    std::erase_if(shown_, [](const Shown& each) { return each.box.isNull(); });
    for (const Shown& each : shown_)
        raise(each.box);
}

} // namespace tarvolin
