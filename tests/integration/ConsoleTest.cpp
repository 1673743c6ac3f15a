// The console window offscreen: what it shows of the service's lines, and its controls.
#include "service/OutputCapture.h"
#include "service/ServiceOutput.h"
#include "service/TerminalText.h"
#include "ui/ConsoleWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

namespace tarvolin {
namespace {

using service::ConsoleLine;
using service::Stream;

// The helpers move text along by hand: a push puts it in the run's queue, takeArrived() brings it
// into the output, and showPending() makes the window draw it. Tests that check the timing call
// these steps separately.
class Console : public testing::Test {
protected:
    void pushText(const QByteArray& bytes, Stream stream = Stream::Out) {
        queue->push(stream, bytes);
        output.takeArrived();
        window.showPending();
    }
    void pushNote(const QString& note) {
        queue->pushNote(note);
        output.takeArrived();
        window.showPending();
    }
    // QTextCursor::charFormat() describes the character before the cursor, hence the extra one:
    // column 0 is read from position 1 of the block.
    QTextCharFormat formatAt(int block, int column) const {
        QTextCursor cursor(window.view()->document()->findBlockByNumber(block));
        cursor.setPosition(cursor.block().position() + column + 1);
        return cursor.charFormat();
    }

    // The order of the members matters: the queue comes from the output's first run, and the
    // window is built on the output and counts into logOpened, so it comes last.
    service::ServiceOutput output;
    std::shared_ptr<service::OutputQueue> queue = output.beginRun();
    int logOpened = 0;
    ConsoleWindow window{output, [this] { ++logOpened; }};
};

// No takeArrived() or showPending() is called here, so building the window has to bring in the
// lines by itself.
TEST_F(Console, ShowsTheRunSoFarWhenItIsFirstBuilt) {
    service::ServiceOutput earlier;
    auto run = earlier.beginRun();
    run->pushNote(QStringLiteral("started"));
    run->push(Stream::Out, "hello\n");
    ConsoleWindow late(earlier, [] {});
    EXPECT_EQ(late.view()->toPlainText(), QStringLiteral("started\nhello"));
    EXPECT_EQ(late.windowTitle(), QStringLiteral("Tarvolin Service Console"));
    EXPECT_TRUE(late.view()->isReadOnly());
    EXPECT_TRUE(QFontInfo(late.view()->font()).fixedPitch());
}

// What each kind of output looks like once in the window.
TEST_F(Console, ColoursErrorsAndNotesAreToldApartAndNoEscapeIsLeft) {
    // In "red plain" column 0 is inside the red part and column 5, the "l", comes after the reset,
    // so the two show that the colour starts and also ends.
    pushText("\x1b[31mred\x1b[0m plain\n");
    pushText("trouble\n", Stream::Err);
    pushNote(QStringLiteral("ended with status 1, by itself"));
    const QString shown = window.view()->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("red plain\ntrouble\nended with status 1, by itself"));
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    EXPECT_EQ(formatAt(0, 0).foreground().color(), QColor(0xcc, 0, 0));
    EXPECT_NE(formatAt(0, 5).foreground().color(), QColor(0xcc, 0, 0));
    const QColor errorColour = formatAt(1, 0).foreground().color();
    // A format without a colour of its own still returns a default one, so the property is checked
    // to show that error lines really have one set.
    EXPECT_TRUE(formatAt(1, 0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_NE(errorColour, formatAt(0, 5).foreground().color());
    EXPECT_TRUE(formatAt(2, 0).fontItalic());
}

TEST_F(Console, TextThatCouldHarmTheViewIsShownSafely) {
    // Each carriage return goes back to the start of the line, so "50%" replaces "10%" and "100%"
    // replaces that; only the last is left.
    pushText("10%\r50%\r100%\n");
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The zero byte is shown as U+2400 and the invalid 0xff as U+FFFD.
    pushText(QByteArray("nul\0here \xff\n", 11));
    // One line of 10 MB without a newline, in the pieces a pipe gives, faster than the window takes
    // them: more than the queue holds, so its start is dropped, and said so.
    const QByteArray huge(10 * 1024 * 1024, 'x');
    // 10 MB is exactly 160 pieces of 65536 bytes, so no slice runs past the end.
    for (qsizetype at = 0; at < huge.size(); at += 65536)
        queue->push(Stream::Out, QByteArrayView(huge).sliced(at, 65536));
    // The line has no newline, so the end of the stream is what completes it.
    queue->pushEnd(Stream::Out);
    output.takeArrived();
    window.showPending();
    QTextDocument* document = window.view()->document();
    // The four blocks are the progress line, the line with the zero byte, the notice of dropped
    // bytes and the long line, cut to its limit.
    ASSERT_EQ(document->blockCount(), 4);
    EXPECT_EQ(document->findBlockByNumber(0).text(), QStringLiteral("100%"));
    EXPECT_EQ(document->findBlockByNumber(1).text(), QString::fromUtf16(u"nul\u2400here \ufffd"));
    EXPECT_TRUE(document->findBlockByNumber(2).text().endsWith(QStringLiteral(" bytes not shown)")))
        << qPrintable(document->findBlockByNumber(2).text());
    EXPECT_EQ(document->findBlockByNumber(3).text(),
              QString(service::TerminalText::maxLineLength, u'x') + service::TerminalText::cutMark());
}

TEST_F(Console, KeepsTheNewestTenThousandOfAHundredThousandLines) {
    for (int batch = 0; batch < 10; ++batch) {
        QByteArray lines;
        for (int i = 1; i <= 10'000; ++i)
            lines += "line " + QByteArray::number(batch * 10'000 + i) + '\n';
        pushText(lines);
    }
    EXPECT_EQ(window.view()->document()->lastBlock().text(), QStringLiteral("line 100000"));
    // With 100000 lines shown and the newest 10000 kept, the first is 100000 - 10000 + 1 = 90001.
    EXPECT_EQ(window.view()->document()->firstBlock().text(), QStringLiteral("line 90001"));
    // And a hundred thousand at once, more than the queue holds, in pieces as a pipe gives them.
    QByteArray flood;
    for (int i = 1; i <= 100'000; ++i)
        flood += "flood " + QByteArray::number(i) + '\n';
    // The flood is 1188895 bytes, no multiple of the piece size: 18 full pieces and one of 9247
    // bytes, for which the minimum is needed.
    for (qsizetype at = 0; at < flood.size(); at += 65536)
        queue->push(Stream::Out, QByteArrayView(flood).sliced(at, std::min<qsizetype>(65536, flood.size() - at)));
    output.takeArrived();
    window.showPending();
    QTextDocument* document = window.view()->document();
    EXPECT_EQ(document->blockCount(), ConsoleWindow::maxLines);
    EXPECT_EQ(document->lastBlock().text(), QStringLiteral("flood 100000"));
    EXPECT_EQ(document->firstBlock().text(), QStringLiteral("flood 90001"));
    // The output trims its own store as well, so memory stays bounded apart from what the window
    // keeps.
    EXPECT_EQ(output.lines().size(), service::ServiceOutput::maxLines);
}

// Shown, the window takes new lines a slice at a time while the event loop runs, and lines that
// come meanwhile, while it is filled afresh too, end up in order: none lost, none twice.
TEST_F(Console, CatchesUpSliceBySliceWhileLinesKeepComing) {
    window.show();
    int number = 0;
    // This stops short of showPending(), so drawing is left to the window. The number runs on over
    // all calls, which gives each line a text of its own.
    const auto pushLines = [&](int count) {
        QByteArray lines;
        for (int i = 0; i < count; ++i)
            lines += "line " + QByteArray::number(++number) + '\n';
        queue->push(Stream::Out, lines);
        output.takeArrived();
    };
    QTextDocument* document = window.view()->document();
    pushLines(ConsoleWindow::maxLines);
    window.showPending();
    pushLines(300);
    EXPECT_EQ(document->lastBlock().text(), QStringLiteral("line 10000"))
        << "nothing is shown before the event loop runs";
    for (int batch = 0; batch < 4; ++batch) {
        // With the 10300 lines before, these batches of 2500, 150, 2500 and 150 bring the total to
        // 15600.
        pushLines(batch % 2 == 0 ? 2500 : 150);
        QCoreApplication::processEvents(); // a slice or so, then more lines come
    }
    const auto settled = [&] {
        const QString last = QStringLiteral("line %1").arg(number);
        if (!QTest::qWaitFor([&] { return document->lastBlock().text() == last; }, 10'000))
            return false;
        QTest::qWait(300); // whatever is still to come of a wrong slice comes now
        return true;
    };
    const auto inOrder = [&] {
        if (document->blockCount() != ConsoleWindow::maxLines)
            return false;
        int expected = number - ConsoleWindow::maxLines;
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next())
            if (block.text() != QStringLiteral("line %1").arg(++expected))
                return false;
        return true;
    };
    ASSERT_TRUE(settled());
    EXPECT_TRUE(inOrder());

    // Hidden, the window draws nothing; shown again, it catches up.
    window.hide();
    pushLines(10);
    // The event loop runs for a while, so a hidden window that still drew would have the chance to
    // show it.
    QTest::qWait(50);
    EXPECT_NE(document->lastBlock().text(), QStringLiteral("line %1").arg(number));
    window.show();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(inOrder());
}

TEST_F(Console, FollowsTheEndUnlessScrolledUp) {
    window.show();
    QByteArray lines;
    for (int i = 0; i < 500; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    pushText(lines);
    QScrollBar* scroll = window.view()->verticalScrollBar();
    // Without a real scroll range the comparisons below would hold as 0 equal to 0.
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    pushText(lines);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    scroll->setValue(10);
    pushText(lines);
    // The 1500 lines so far are below the window's limit, so none is dropped from the top and the
    // value 10 still means the same place.
    EXPECT_EQ(scroll->value(), 10) << "the user's place is kept";
}

TEST_F(Console, FindCopyAndOpenLogFile) {
    window.show();
    // The focus widget belongs to the active window, so the window is made active before the
    // shortcut is tried.
    QApplication::setActiveWindow(&window);
    pushText("alpha\nneedle one\nbeta\nneedle two\n");
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), window.findField());
    QTest::keyClicks(window.findField(), QStringLiteral("needle"));
    QTest::keyClick(window.findField(), Qt::Key_Return);
    EXPECT_EQ(window.view()->textCursor().blockNumber(), 1);
    QTest::keyClick(window.findField(), Qt::Key_Return);
    EXPECT_EQ(window.view()->textCursor().blockNumber(), 3);
    EXPECT_TRUE(window.findNext()) << "round the end to the start";
    EXPECT_EQ(window.view()->textCursor().blockNumber(), 1);
    window.findField()->setText(QStringLiteral("absent"));
    EXPECT_FALSE(window.findNext());

    // The failed search for "absent" must leave the previous match selected, since that is what
    // gets copied. With the selection cleared, the button copies the whole text.
    window.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("needle")) << "the selection";
    QTextCursor none = window.view()->textCursor();
    none.clearSelection();
    window.view()->setTextCursor(none);
    window.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("alpha\nneedle one\nbeta\nneedle two"));

    EXPECT_EQ(window.openLogButton()->text(), QStringLiteral("Open Log File"));
    window.openLogButton()->click();
    EXPECT_EQ(logOpened, 1);
}

TEST_F(Console, ANewRunClearsTheWindow) {
    pushText("old run\n");
    // The fixture's queue is replaced, because the helpers push to it and the old one belongs to
    // the run that is over. The window is not told directly; it has to notice the new run itself.
    queue = output.beginRun();
    pushText("new run\n");
    EXPECT_EQ(window.view()->toPlainText(), QStringLiteral("new run"));
}

} // namespace
} // namespace tarvolin
