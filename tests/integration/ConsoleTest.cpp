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

class Console : public testing::Test {
protected:
    void push(std::vector<ConsoleLine> lines) {
        queue->push(lines);
        output.takeArrived();
    }
    void pushText(const QByteArray& bytes, Stream stream = Stream::Out) {
        push(service::renderTerminalText(bytes, stream));
    }
    QTextCharFormat formatAt(int block, int column) const {
        QTextCursor cursor(window.view()->document()->findBlockByNumber(block));
        cursor.setPosition(cursor.block().position() + column + 1);
        return cursor.charFormat();
    }

    service::ServiceOutput output;
    std::shared_ptr<service::OutputQueue> queue = output.beginRun();
    int logOpened = 0;
    ConsoleWindow window{output, [this] { ++logOpened; }};
};

TEST_F(Console, ShowsTheRunSoFarWhenItIsFirstBuilt) {
    service::ServiceOutput earlier;
    auto run = earlier.beginRun();
    std::vector<ConsoleLine> lines{{Stream::Note, "started", {}}, {Stream::Out, "hello", {}}};
    run->push(lines);
    ConsoleWindow late(earlier, [] {});
    EXPECT_EQ(late.view()->toPlainText(), QStringLiteral("started\nhello"));
    EXPECT_EQ(late.windowTitle(), QStringLiteral("Tarvolin Service Console"));
    EXPECT_TRUE(late.view()->isReadOnly());
    EXPECT_TRUE(QFontInfo(late.view()->font()).fixedPitch());
}

// What each kind of output looks like once in the window.
TEST_F(Console, ColoursErrorsAndNotesAreToldApartAndNoEscapeIsLeft) {
    pushText("\x1b[31mred\x1b[0m plain\n");
    pushText("trouble\n", Stream::Err);
    push({{Stream::Note, "ended with status 1, by itself", {}}});
    const QString shown = window.view()->toPlainText();
    EXPECT_EQ(shown, QStringLiteral("red plain\ntrouble\nended with status 1, by itself"));
    EXPECT_FALSE(shown.contains(QChar(0x1b)));
    EXPECT_EQ(formatAt(0, 0).foreground().color(), QColor(0xcc, 0, 0));
    EXPECT_NE(formatAt(0, 5).foreground().color(), QColor(0xcc, 0, 0));
    const QColor errorColour = formatAt(1, 0).foreground().color();
    EXPECT_TRUE(formatAt(1, 0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_NE(errorColour, formatAt(0, 5).foreground().color());
    EXPECT_TRUE(formatAt(2, 0).fontItalic());
}

TEST_F(Console, TextThatCouldHarmTheViewIsShownSafely) {
    pushText("10%\r50%\r100%\n");
    pushText(QByteArray("nul\0here \xff\n", 11));
    pushText(QByteArray(10 * 1024 * 1024, 'x')); // one line, no newline
    QTextDocument* document = window.view()->document();
    ASSERT_EQ(document->blockCount(), 3);
    EXPECT_EQ(document->findBlockByNumber(0).text(), QStringLiteral("100%"));
    EXPECT_EQ(document->findBlockByNumber(1).text(), QString::fromUtf16(u"nul\u2400here \ufffd"));
    EXPECT_EQ(document->findBlockByNumber(2).text(),
              QString(service::TerminalText::maxLineLength, u'x') + service::TerminalText::cutMark());
}

TEST_F(Console, KeepsTheNewestTenThousandOfAHundredThousandLines) {
    for (int batch = 0; batch < 10; ++batch) {
        std::vector<ConsoleLine> lines;
        for (int i = 1; i <= 10'000; ++i)
            lines.push_back({Stream::Out, QStringLiteral("line %1").arg(batch * 10'000 + i), {}});
        push(std::move(lines));
    }
    // And a hundred thousand at once, more than the queue holds.
    std::vector<ConsoleLine> flood;
    for (int i = 1; i <= 100'000; ++i)
        flood.push_back({Stream::Out, QStringLiteral("flood %1").arg(i), {}});
    queue->push(flood);
    output.takeArrived();
    QTextDocument* document = window.view()->document();
    EXPECT_EQ(document->blockCount(), ConsoleWindow::maxLines);
    EXPECT_EQ(document->lastBlock().text(), QStringLiteral("flood 100000"));
    EXPECT_EQ(document->firstBlock().text(), QStringLiteral("flood 90001"));
    EXPECT_EQ(output.lines().size(), service::ServiceOutput::maxLines);
}

TEST_F(Console, FollowsTheEndUnlessScrolledUp) {
    window.show();
    std::vector<ConsoleLine> lines;
    for (int i = 0; i < 500; ++i)
        lines.push_back({Stream::Out, QStringLiteral("line %1").arg(i), {}});
    push(lines);
    QScrollBar* scroll = window.view()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    push(lines);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    scroll->setValue(10);
    push(lines);
    EXPECT_EQ(scroll->value(), 10) << "the user's place is kept";
}

TEST_F(Console, FindCopyAndOpenLogFile) {
    window.show();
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
    queue = output.beginRun();
    pushText("new run\n");
    EXPECT_EQ(window.view()->toPlainText(), QStringLiteral("new run"));
}

} // namespace
} // namespace tarvolin
