/*
 * Checks how the raw bytes a program writes become lines of text with colour spans. One table of
 * inputs and expected lines drives two tests: the first renders each input in a single call, the
 * second feeds it byte by byte and then calls finish(), and both compare through expectShown().
 * The remaining tests cover lines longer than maxLineLength, which are cut and marked.
 */
#include "service/TerminalText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tarvolin::service {

// GoogleTest finds this by argument-dependent lookup, which does not look into an unnamed
// namespace, so it stands outside the one below. std::dec undoes std::hex for whatever is printed
// next.
void PrintTo(const TextSpan& span, std::ostream* out) {
    *out << "{" << span.start << "," << span.length << ",#" << std::hex << span.colour << std::dec
         << (span.bold ? ",bold}" : "}");
}

namespace {

// Spans default to none, so a row that lists only text also checks that the line has no colour or
// bold.
struct Shown {
    QString text;
    std::vector<TextSpan> spans = {};
};

struct Case {
    const char* name;
    // A row built from a plain literal ends at its first NUL, so the row with a NUL inside gives
    // its length, 7, as well.
    QByteArray input;
    std::vector<Shown> expected;
};

QString u(const char16_t* text) {
    return QString::fromUtf16(text);
}

// What escape code 31 is expected to give, in QRgb's order of alpha, red, green, blue.
constexpr QRgb red = 0xffcc0000;

// Some literals are split in two because a hex escape takes in every hex digit after it: "\xff"
// directly followed by b would be read as one escape.
const std::vector<Case>& cases() {
    // In the 256 colours row, X is bold in palette colour 196, Y changes the colour but stays
    // bold, and 22;39 clears both, so Z has no span. Among the invalid bytes, E2 82 is a sequence
    // cut short and gives one U+FFFD, while C0 AF gives two and ED A0 80 three, one for each byte,
    // since no valid sequence begins with C0 or ED A0.
    static const std::vector<Case> table{
        {"lines", "first\nsecond\n", {{"first"}, {"second"}}},
        {"an unfinished last line", "first\nsecond", {{"first"}, {"second"}}},
        {"empty lines", "\n\nx\n", {{""}, {""}, {"x"}}},
        {"CR LF ends a line", "one\r\ntwo\r\n", {{"one"}, {"two"}}},
        {"a progress line overwrites itself", "10%\r20%\r30%\ndone\n", {{"30%"}, {"done"}}},
        {"a progress line that erases itself", "\r\x1b[K50%\r\x1b[2K100%\n", {{"100%"}}},
        {"colours", "\x1b[31mred\x1b[0m plain\n", {{"red plain", {{0, 3, red, false}}}}},
        {"bold, 256 colours, true colour, reset of each",
         "\x1b[1;38;5;196mX\x1b[38;2;1;2;3mY\x1b[22;39mZ\n",
         {{"XYZ", {{0, 1, qRgb(255, 0, 0), true}, {1, 1, qRgb(1, 2, 3), true}}}}},
        {"backgrounds are not shown", "\x1b[41;48;5;20;48;2;9;9;9mx\x1b[m\n", {{"x"}}},
        {"a colour lasts over the line's end", "\x1b[31ma\nb\x1b[0m\n", {{"a", {{0, 1, red}}}, {"b", {{0, 1, red}}}}},
        {"cursor motion and private modes are removed", "\x1b[2J\x1b[1;1Hhome\x1b[?25l\x1b[?1049h\n", {{"home"}}},
        {"a window title is removed", "\x1b]0;title\x07text\n", {{"text"}}},
        {"a link's escapes are removed", "\x1b]8;;http://example.org\x1b\\link\x1b]8;;\x1b\\\n", {{"link"}}},
        {"an endless title ends at the line's end", "\x1b]0;never ends\nnext\n", {{""}, {"next"}}},
        {"other escapes are removed",
         "\x1b(Bcharset\x1b"
         "7saved\x1b"
         "8\n",
         {{"charsetsaved"}}},
        {"a broken sequence shows what follows it", "\x1b[31\x07!\n", {{u(u"\u2407!")}}},
        {"valid UTF-8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\n", {{u(u"caf\u00e9 \u20ac \U0001F600")}}},
        {"an invalid byte",
         "a\xff"
         "b\n",
         {{u(u"a\ufffdb")}}},
        {"a sequence cut short", "\xe2\x82\n", {{u(u"\ufffd")}}},
        {"a sequence cut short at the end", "ok\xe2\x82", {{u(u"ok\ufffd")}}},
        {"an overlong form", "\xc0\xaf\n", {{u(u"\ufffd\ufffd")}}},
        {"a surrogate", "\xed\xa0\x80\n", {{u(u"\ufffd\ufffd\ufffd")}}},
        {"NUL and other controls are shown as pictures",
         QByteArray("a\0b\x07\x08\x7f\n", 7),
         {{u(u"a\u2400b\u2407\u2408\u2421")}}},
        {"tabs stay", "a\tb\n", {{"a\tb"}}},
        {"C1 controls",
         "\xc2\x9b"
         "31m\n",
         {{u(u"\ufffd31m")}}},
    };
    return table;
}

void expectShown(const std::vector<ConsoleLine>& lines, const std::vector<Shown>& expected) {
    // A mismatch returns from this helper at once, which keeps the loop's index inside both lists;
    // the caller goes on to the next row.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i].text) << "line " << i;
        EXPECT_EQ(lines[i].spans, expected[i].spans) << "line " << i;
    }
}

TEST(TerminalText, ShowsWhatAProgramWritesSafely) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        expectShown(renderTerminalText(c.input), c.expected);
    }
}

// Output arrives in pieces of any size: a piece may end inside a character or an escape sequence.
TEST(TerminalText, PiecesOfAnySizeShowTheSame) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Made anew for each row, since colour and half-read sequences carry over from one feed()
        // to the next.
        TerminalText text;
        std::vector<ConsoleLine> lines;
        for (char byte : c.input)
            text.feed(QByteArrayView(&byte, 1), lines);
        // After "ok" and E2 82, only this call can tell that no third byte is coming, and so
        // yields the U+FFFD.
        text.finish(lines);
        expectShown(lines, c.expected);
    }
}

TEST(TerminalText, ATenMegabyteLineIsCutWithAMarkAndTheNextLineFollows) {
    const QByteArray huge(10 * 1024 * 1024, 'x');
    TerminalText text(Stream::Err);
    std::vector<ConsoleLine> lines;
    text.feed(huge, lines);
    ASSERT_EQ(lines.size(), 1u) << "shown as soon as it is cut, before its end has come";
    EXPECT_EQ(lines[0].stream, Stream::Err);
    EXPECT_EQ(lines[0].text, QString(TerminalText::maxLineLength, u'x') + TerminalText::cutMark());
    // The newline only closes the line already shown: the rest of the long line is dropped, and
    // "next" alone is added.
    text.feed("\nnext\n", lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].text, QStringLiteral("next"));

    // Without a newline at all, too.
    const std::vector<ConsoleLine> alone = renderTerminalText(huge);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_TRUE(alone[0].text.endsWith(TerminalText::cutMark()));
}

TEST(TerminalText, AColouredLineCutKeepsItsColourUpToTheCut) {
    const std::vector<ConsoleLine> lines =
        renderTerminalText("\x1b[31m" + QByteArray(TerminalText::maxLineLength + 10, 'r') + "\n");
    ASSERT_EQ(lines.size(), 1u);
    // The escape's own bytes do not count towards the limit, and neither the ten letters past it
    // nor the cut mark belong to the span.
    EXPECT_EQ(lines[0].spans, (std::vector<TextSpan>{{0, TerminalText::maxLineLength, red, false}}));
}

} // namespace
} // namespace tarvolin::service
