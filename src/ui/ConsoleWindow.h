#pragma once

#include "service/TerminalText.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tarvolin {

namespace service {
class ServiceOutput;
} // namespace service

/**
 * "Tarvolin Service Console": what the service says in its current run, or said in its last one,
 * live. Standard error is drawn in a colour of its own, the launcher's notes in italics; the view
 * follows the end unless the user has scrolled up, and keeps the newest lines only. Built the first
 * time it is asked for; closing it hides it.
 */
class ConsoleWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLines = 10'000;

    ConsoleWindow(service::ServiceOutput& output, std::function<void()> openLogFile, QWidget* parent = nullptr);

    QPlainTextEdit* view() const { return view_; }
    QLineEdit* findField() const { return find_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* openLogButton() const { return openLog_; }

    /// Selects the next match of the find field's text, from the end back to the start.
    bool findNext(bool backwards = false);
    /// Copies the selection, or everything shown when nothing is selected.
    void copy();

private:
    void append(const std::vector<service::ConsoleLine>& lines);

    QPlainTextEdit* view_;
    QLineEdit* find_;
    QPushButton* copy_;
    QPushButton* openLog_;
    QColor errorColour_;
    QColor noteColour_;
};

} // namespace tarvolin
