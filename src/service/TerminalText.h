#pragma once

#include <QByteArrayView>
#include <QRgb>
#include <QString>

#include <vector>

namespace tarvolin::service {

/// Which stream a line came from; notes are the launcher's own words about the run.
enum class Stream { Out, Err, Note };

/// A run of a line's characters drawn with a colour or in bold.
struct TextSpan {
    int start = 0;
    int length = 0;
    QRgb colour = 0; ///< 0: the window's own text colour; otherwise opaque
    bool bold = false;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

/// One line as the console shows it: printable text, with spans where it is not plain.
struct ConsoleLine {
    Stream stream = Stream::Out;
    QString text;
    std::vector<TextSpan> spans; ///< in order, not overlapping; empty for a plain line
};

/**
 * Turns what a program writes to a terminal into lines a text view can show safely. It is fed the
 * bytes of one stream in pieces of any size and keeps what a piece leaves unfinished (a line, an
 * escape sequence, a character's UTF-8 bytes) for the next one.
 *
 * - UTF-8 is decoded; invalid bytes become U+FFFD.
 * - Colour escapes (SGR) become spans; every other escape sequence is removed.
 * - A carriage return not followed by a line feed starts the line over, as a terminal's progress
 *   line overwrites itself; CR LF ends a line.
 * - NUL and other control characters are shown as their Unicode control pictures; tabs stay.
 * - A line is cut at maxLineLength characters with a visible mark; the rest of it is dropped.
 */
class TerminalText final {
public:
    static constexpr int maxLineLength = 4096;
    /// What ends a line that was cut.
    static QString cutMark();

    explicit TerminalText(Stream stream = Stream::Out) : stream_(stream) {}

    /// Appends the lines the bytes complete to `lines`.
    void feed(QByteArrayView bytes, std::vector<ConsoleLine>& lines);
    /// The stream has ended: its unfinished line, if it has one, is appended as it stands.
    void finish(std::vector<ConsoleLine>& lines);

private:
    enum class State { Text, Escape, Csi, Osc, OscEscape, Skip };

    void decode(unsigned char byte, std::vector<ConsoleLine>& lines);
    void take(char32_t c, std::vector<ConsoleLine>& lines);
    void appendText(const QChar* text, qsizetype length, std::vector<ConsoleLine>& lines);
    void applySgr();
    void endLine(std::vector<ConsoleLine>& lines);
    void restartLine();

    Stream stream_;
    // The UTF-8 sequence being decoded: its code point so far, bytes still wanted, next byte's range.
    char32_t codePoint_ = 0;
    int needed_ = 0;
    unsigned char lower_ = 0x80;
    unsigned char upper_ = 0xbf;
    State state_ = State::Text;
    QString params_;
    bool pendingReturn_ = false;
    bool cut_ = false;
    QString text_;
    std::vector<TextSpan> spans_;
    QRgb colour_ = 0;
    bool bold_ = false;
};

/// Everything `bytes` shows, as lines, the unfinished last one included.
std::vector<ConsoleLine> renderTerminalText(QByteArrayView bytes, Stream stream = Stream::Out);

} // namespace tarvolin::service
