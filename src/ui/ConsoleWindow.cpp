#include "ui/ConsoleWindow.h"

#include "service/ServiceOutput.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

namespace tarvolin {

ConsoleWindow::ConsoleWindow(service::ServiceOutput& output, std::function<void()> openLogFile, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(new QPlainTextEdit(this)), find_(new QLineEdit(this)),
      copy_(new QPushButton(tr("Copy"), this)), openLog_(new QPushButton(tr("Open Log File"), this)) {
    setWindowTitle(tr("Tarvolin Service Console"));
    resize(760, 460);

    view_->setReadOnly(true);
    view_->setUndoRedoEnabled(false);
    view_->setMaximumBlockCount(maxLines);
    view_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view_->setAccessibleName(tr("Service output"));
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    find_->setPlaceholderText(tr("Find"));
    find_->setAccessibleName(tr("Find"));
    find_->setClearButtonEnabled(true);

    // Standard error stands out on a light background and on a dark one alike.
    const bool dark = palette().color(QPalette::Base).lightness() < 128;
    errorColour_ = dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xb3, 0x26, 0x1e);
    noteColour_ = palette().color(QPalette::PlaceholderText);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(find_, 1);
    buttons->addWidget(copy_);
    buttons->addWidget(openLog_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    auto* findShortcut = new QShortcut(QKeySequence::Find, this);
    connect(findShortcut, &QShortcut::activated, this, [this] {
        find_->setFocus(Qt::ShortcutFocusReason);
        find_->selectAll();
    });
    auto* nextShortcut = new QShortcut(QKeySequence::FindNext, this);
    connect(nextShortcut, &QShortcut::activated, this, [this] { findNext(); });
    auto* previousShortcut = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previousShortcut, &QShortcut::activated, this, [this] { findNext(true); });
    connect(find_, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(copy_, &QPushButton::clicked, this, &ConsoleWindow::copy);
    connect(openLog_, &QPushButton::clicked, this, [openLogFile = std::move(openLogFile)] { openLogFile(); });

    output.takeArrived();
    const std::vector<service::ConsoleLine> shown(output.lines().begin(), output.lines().end());
    append(shown);
    connect(&output, &service::ServiceOutput::cleared, view_, &QPlainTextEdit::clear);
    connect(&output, &service::ServiceOutput::linesAdded, this, &ConsoleWindow::append);
}

bool ConsoleWindow::findNext(bool backwards) {
    const QString text = find_->text();
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (view_->find(text, flags))
        return true;
    // Round the end to the other side once; where nothing matches, the selection stays.
    const QTextCursor before = view_->textCursor();
    QTextCursor wrapped = before;
    wrapped.movePosition(backwards ? QTextCursor::End : QTextCursor::Start);
    view_->setTextCursor(wrapped);
    if (view_->find(text, flags))
        return true;
    view_->setTextCursor(before);
    return false;
}

void ConsoleWindow::copy() {
    if (view_->textCursor().hasSelection())
        view_->copy();
    else
        QApplication::clipboard()->setText(view_->toPlainText());
}

void ConsoleWindow::append(const std::vector<service::ConsoleLine>& lines) {
    if (lines.empty())
        return;
    QScrollBar* scroll = view_->verticalScrollBar();
    const bool following = scroll->value() >= scroll->maximum();
    auto first = lines.begin();
    if (lines.size() >= std::size_t(maxLines)) {
        view_->clear(); // everything shown so far would be pushed out anyway
        first = lines.end() - maxLines;
    }

    QTextCharFormat plain;
    QTextCharFormat error;
    error.setForeground(errorColour_);
    QTextCharFormat note;
    note.setForeground(noteColour_);
    note.setFontItalic(true);

    QTextCursor cursor(view_->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool emptyDocument = view_->document()->isEmpty();
    for (auto line = first; line != lines.end(); ++line) {
        if (!emptyDocument)
            cursor.insertBlock();
        emptyDocument = false;
        const QTextCharFormat& base = line->stream == service::Stream::Err    ? error
                                      : line->stream == service::Stream::Note ? note
                                                                              : plain;
        int at = 0;
        for (const service::TextSpan& span : line->spans) {
            if (span.start > at)
                cursor.insertText(line->text.mid(at, span.start - at), base);
            QTextCharFormat coloured = base;
            if (span.colour != 0)
                coloured.setForeground(QColor::fromRgb(span.colour));
            if (span.bold)
                coloured.setFontWeight(QFont::Bold);
            cursor.insertText(line->text.mid(span.start, span.length), coloured);
            at = span.start + span.length;
        }
        if (at < line->text.size())
            cursor.insertText(line->text.mid(at), base);
    }
    cursor.endEditBlock();
    if (following)
        scroll->setValue(scroll->maximum());
}

} // namespace tarvolin
