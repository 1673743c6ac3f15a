#include "ui/ConsoleWindow.h"

#include "service/ServiceOutput.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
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

#include <algorithm>
#include <utility>

namespace tarvolin {

// A view filled afresh from the output's lines shows all it showed before.
static_assert(std::size_t(ConsoleWindow::maxLines) <= service::ServiceOutput::maxLines);

ConsoleWindow::ConsoleWindow(service::ServiceOutput& output, std::function<void()> openLogFile, QWidget* parent)
    : QWidget(parent, Qt::Window), output_(output), view_(new QPlainTextEdit(this)), find_(new QLineEdit(this)),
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
    insert(output.lines().begin(), output.lines().end());
    slices_.setSingleShot(true);
    connect(&slices_, &QTimer::timeout, this, [this] { showSlice(Pace::Paced); });
    connect(&output, &service::ServiceOutput::cleared, this, &ConsoleWindow::clearAll);
    connect(&output, &service::ServiceOutput::linesAdded, this, &ConsoleWindow::append);
}

bool ConsoleWindow::findNext(bool backwards) {
    const QString text = find_->text();
    if (text.isEmpty())
        return false;
    showPending();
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
    showPending();
    if (view_->textCursor().hasSelection())
        view_->copy();
    else
        QApplication::clipboard()->setText(view_->toPlainText());
}

void ConsoleWindow::append(const std::vector<service::ConsoleLine>& lines) {
    if (!isVisible() || stale_) { // filled afresh from the output once it is shown, or its time comes
        stale_ = true;
        pending_.clear();
        return;
    }
    pending_.insert(pending_.end(), lines.begin(), lines.end());
    if (excess() > maxLinesDropped) {
        // Dropping the oldest lines costs the document far more per line than adding lines does:
        // past a small excess, the view is filled afresh with the lines the output keeps, which end
        // with the waiting ones, at once or after the refill under way. What it would only drop is
        // not held meanwhile.
        pending_.clear();
        (refill_.empty() ? stale_ : refillAgain_) = true;
    }
    if (!slices_.isActive())
        slices_.start(0);
}

int ConsoleWindow::excess() const {
    const QTextDocument* document = view_->document();
    const int shown = !refill_.empty() ? int(refill_.size()) : document->isEmpty() ? 0 : document->blockCount();
    return shown + int(pending_.size()) - maxLines;
}

void ConsoleWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showPending(); // at once, as the window opens
}

void ConsoleWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden window keeps none of the lines: the output keeps them for when it is shown again.
    clearAll();
    stale_ = true;
}

void ConsoleWindow::clearAll() {
    slices_.stop();
    pending_.clear();
    refill_.clear();
    refilled_ = 0;
    stale_ = false;
    refillAgain_ = false;
    view_->clear();
}

void ConsoleWindow::showPending() {
    while (stale_ || !pending_.empty() || refilled_ < refill_.size())
        showSlice(Pace::Now);
}

void ConsoleWindow::refillFromOutput() {
    clearAll();
    const auto& kept = output_.lines();
    refill_.assign(kept.end() - std::min<qsizetype>(qsizetype(kept.size()), maxLines), kept.end());
}

void ConsoleWindow::showSlice(Pace pace) {
    QScrollBar* scroll = view_->verticalScrollBar();
    const bool following = scroll->value() >= scroll->maximum();
    if (stale_) {
        // Under a flood that would be batch after batch: filling the view takes at most a quarter
        // of the event loop's time, and shows the newest lines of the moment it begins.
        const qint64 wait = sinceRefill_.isValid() ? 3 * lastRefill_ - sinceRefill_.nsecsElapsed() : 0;
        if (pace == Pace::Paced && wait > 0) {
            slices_.start(int(std::chrono::ceil<std::chrono::milliseconds>(std::chrono::nanoseconds(wait)).count()));
            return;
        }
        refillFromOutput();
    }
    QElapsedTimer spent;
    spent.start();
    if (!refill_.empty()) {
        const std::size_t count = std::min(refill_.size() - refilled_, std::size_t(refillSlice_));
        insert(refill_.begin() + qsizetype(refilled_), refill_.begin() + qsizetype(refilled_ + count));
        refilled_ += count;
        refilling_ += spent.nsecsElapsed();
        refillSlice_ = nextSlice(refillSlice_, count, spent.nsecsElapsed());
        if (refilled_ == refill_.size()) {
            refill_.clear();
            refilled_ = 0;
            lastRefill_ = refilling_;
            refilling_ = 0;
            sinceRefill_.start();
            stale_ = std::exchange(refillAgain_, false);
        }
    } else if (!pending_.empty()) {
        const std::size_t count = std::min(pending_.size(), std::size_t(appendSlice_));
        insert(pending_.begin(), pending_.begin() + qsizetype(count));
        pending_.erase(pending_.begin(), pending_.begin() + qsizetype(count));
        appendSlice_ = nextSlice(appendSlice_, count, spent.nsecsElapsed());
    }
    if (following)
        scroll->setValue(scroll->maximum());
    if (stale_ || !pending_.empty() || !refill_.empty())
        slices_.start(0);
}

int ConsoleWindow::nextSlice(int slice, std::size_t shown, qint64 nanoseconds) {
    // As many lines as the last slice showed in its time, scaled to the time a slice may take, and
    // at most twice as many as before: a few lines say too little of what many cost.
    constexpr int fewest = 20;
    if (shown < std::size_t(fewest))
        return slice;
    const double perLine = double(std::max<qint64>(nanoseconds, 1)) / double(shown);
    const int fitting = int(std::min(double(std::chrono::nanoseconds(sliceTime).count()) / perLine, double(maxLines)));
    return std::clamp(fitting, fewest, std::min(maxLines, slice * 2));
}

template <typename Iterator> void ConsoleWindow::insert(Iterator first, Iterator last) {
    if (first == last)
        return;
    if (last - first > maxLines)
        first = last - maxLines;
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
    for (auto line = first; line != last; ++line) {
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
    cursor.endEditBlock(); // the document drops what is past its most lines here
}

} // namespace tarvolin
