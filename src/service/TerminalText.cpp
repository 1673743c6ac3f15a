#include "service/TerminalText.h"

#include <QCoreApplication>

#include <array>

namespace tarvolin::service {

namespace {

constexpr char16_t replacement = 0xfffd;
constexpr char16_t escape = 0x1b;
// Longer parameter lists than any colour needs are not kept: an endless sequence must not grow.
constexpr qsizetype maxParams = 64;

// The 16 basic colours: readable on light and dark backgrounds alike.
constexpr std::array<QRgb, 16> basicColours{
    0xff2e3436, 0xffcc0000, 0xff4e9a06, 0xffc4a000, 0xff3465a4, 0xff75507b, 0xff06989a, 0xffd3d7cf,
    0xff555753, 0xffef2929, 0xff8ae234, 0xfffce94f, 0xff729fcf, 0xffad7fa8, 0xff34e2e2, 0xffeeeeec,
};

// The 256-colour palette: 16 basic colours, a 6×6×6 cube, 24 greys.
QRgb paletteColour(int index) {
    if (index < 16)
        return basicColours[static_cast<size_t>(index)];
    if (index < 232) {
        static constexpr int levels[] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return qRgb(levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6]);
    }
    const int grey = 8 + 10 * (index - 232);
    return qRgb(grey, grey, grey);
}

bool plainAscii(unsigned char byte) {
    return byte >= 0x20 && byte < 0x7f;
}

} // namespace

QString TerminalText::cutMark() {
    //: Ends a line of the service's output that was too long to show in full.
    return QStringLiteral(" \u2026 ") + QCoreApplication::translate("tarvolin::service::TerminalText", "[line cut]");
}

void TerminalText::feed(QByteArrayView bytes, std::vector<ConsoleLine>& lines) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    QChar run[256];
    qsizetype i = 0;
    while (i < size) {
        // The common case, plain text: taken a run at a time.
        if (state_ == State::Text && needed_ == 0 && !pendingReturn_ && plainAscii(data[i])) {
            qsizetype length = 0;
            while (i < size && length < qsizetype(std::size(run)) && plainAscii(data[i]))
                run[length++] = QChar(data[i++]);
            appendText(run, length, lines);
            continue;
        }
        decode(data[i++], lines);
    }
}

void TerminalText::finish(std::vector<ConsoleLine>& lines) {
    if (needed_ != 0) {
        needed_ = 0;
        take(replacement, lines);
    }
    state_ = State::Text;
    pendingReturn_ = false;
    if (!text_.isEmpty() && !cut_)
        endLine(lines);
    restartLine();
}

// UTF-8 as browsers decode it: each maximal invalid part of a sequence becomes one U+FFFD.
void TerminalText::decode(unsigned char byte, std::vector<ConsoleLine>& lines) {
    if (needed_ == 0) {
        if (byte < 0x80) {
            take(byte, lines);
        } else if (byte >= 0xc2 && byte <= 0xdf) {
            needed_ = 1;
            codePoint_ = byte & 0x1f;
        } else if (byte >= 0xe0 && byte <= 0xef) {
            lower_ = byte == 0xe0 ? 0xa0 : 0x80;
            upper_ = byte == 0xed ? 0x9f : 0xbf;
            needed_ = 2;
            codePoint_ = byte & 0x0f;
        } else if (byte >= 0xf0 && byte <= 0xf4) {
            lower_ = byte == 0xf0 ? 0x90 : 0x80;
            upper_ = byte == 0xf4 ? 0x8f : 0xbf;
            needed_ = 3;
            codePoint_ = byte & 0x07;
        } else {
            take(replacement, lines);
        }
        return;
    }
    if (byte < lower_ || byte > upper_) {
        needed_ = 0;
        lower_ = 0x80;
        upper_ = 0xbf;
        take(replacement, lines);
        decode(byte, lines); // the byte begins something new
        return;
    }
    lower_ = 0x80;
    upper_ = 0xbf;
    codePoint_ = (codePoint_ << 6) | (byte & 0x3f);
    if (--needed_ == 0)
        take(codePoint_, lines);
}

void TerminalText::take(char32_t c, std::vector<ConsoleLine>& lines) {
    switch (state_) {
    case State::Text:
        break;
    case State::Escape:
        if (c == u'[') {
            params_.clear();
            state_ = State::Csi;
        } else if (c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_') {
            state_ = State::Osc; // a string up to BEL or ESC backslash
        } else if (c >= 0x20 && c <= 0x2f) {
            state_ = State::Skip; // a character set's name follows
        } else {
            state_ = State::Text; // a two-character sequence, or a broken one: dropped
        }
        return;
    case State::Csi:
        if (c >= 0x20 && c <= 0x3f) {
            if (params_.size() < maxParams)
                params_.append(QChar(char16_t(c)));
            return;
        }
        state_ = State::Text;
        if (c >= 0x40 && c <= 0x7e) {
            if (c == u'm')
                applySgr();
            return; // cursor motion, erasing and the rest have no place in a list of lines
        }
        break; // not part of a sequence: shown
    case State::Osc:
        if (c == 0x07)
            state_ = State::Text;
        else if (c == escape)
            state_ = State::OscEscape;
        else if (c == u'\n') {
            state_ = State::Text; // never terminated: it must not swallow the rest of the output
            break;
        }
        return;
    case State::OscEscape:
        if (c == u'\\') {
            state_ = State::Text;
            return;
        }
        state_ = State::Escape;
        take(c, lines);
        return;
    case State::Skip:
        state_ = State::Text;
        return;
    }

    if (c == u'\n') {
        pendingReturn_ = false;
        if (cut_)
            restartLine(); // its first part went out when it was cut
        else
            endLine(lines);
        return;
    }
    if (c == u'\r') {
        pendingReturn_ = true;
        return;
    }
    if (pendingReturn_) {
        pendingReturn_ = false;
        restartLine();
    }
    if (c == escape) {
        state_ = State::Escape;
        return;
    }
    char16_t shown[2] = {0, 0};
    qsizetype length = 1;
    if (c == u'\t')
        shown[0] = u'\t';
    else if (c < 0x20)
        shown[0] = char16_t(0x2400 + c); // NUL as ␀, and so on
    else if (c == 0x7f)
        shown[0] = 0x2421;
    else if (c >= 0x80 && c <= 0x9f)
        shown[0] = replacement; // C1 controls
    else if (c > 0xffff) {
        shown[0] = QChar::highSurrogate(c);
        shown[1] = QChar::lowSurrogate(c);
        length = 2;
    } else
        shown[0] = char16_t(c);
    const QChar chars[2] = {QChar(shown[0]), QChar(shown[1])};
    appendText(chars, length, lines);
}

void TerminalText::appendText(const QChar* text, qsizetype length, std::vector<ConsoleLine>& lines) {
    if (cut_)
        return;
    const qsizetype room = maxLineLength - text_.size();
    const qsizetype taken = std::min(length, room);
    if (colour_ != 0 || bold_) {
        const int start = int(text_.size());
        if (!spans_.empty() && spans_.back().start + spans_.back().length == start && spans_.back().colour == colour_ &&
            spans_.back().bold == bold_)
            spans_.back().length += int(taken);
        else
            spans_.push_back({start, int(taken), colour_, bold_});
    }
    text_.append(text, taken);
    if (taken < length) {
        // Shown now with its mark, however long the rest of it takes to come.
        text_ += cutMark();
        endLine(lines);
        cut_ = true;
    }
}

void TerminalText::applySgr() {
    if (params_.startsWith(u'<') || params_.startsWith(u'=') || params_.startsWith(u'>') || params_.startsWith(u'?'))
        return; // private sequences, not colours
    std::vector<int> numbers;
    int value = 0;
    bool any = false;
    for (const QChar c : params_) {
        if (c.isDigit()) {
            value = std::min(value * 10 + c.digitValue(), 100000);
            any = true;
        } else if (c == u';' || c == u':') {
            numbers.push_back(any ? value : 0);
            value = 0;
            any = false;
        }
    }
    numbers.push_back(any ? value : 0);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i];
        const auto extended = [&](bool apply) {
            // 38;5;N or 38;2;R;G;B (48 for the background, which is not shown)
            if (i + 1 >= numbers.size())
                return;
            if (numbers[i + 1] == 5 && i + 2 < numbers.size()) {
                if (apply && numbers[i + 2] < 256)
                    colour_ = paletteColour(numbers[i + 2]);
                i += 2;
            } else if (numbers[i + 1] == 2 && i + 4 < numbers.size()) {
                if (apply)
                    colour_ = qRgb(std::min(numbers[i + 2], 255), std::min(numbers[i + 3], 255),
                                   std::min(numbers[i + 4], 255));
                i += 4;
            } else {
                i = numbers.size();
            }
        };
        if (n == 0) {
            colour_ = 0;
            bold_ = false;
        } else if (n == 1) {
            bold_ = true;
        } else if (n == 22) {
            bold_ = false;
        } else if (n >= 30 && n <= 37) {
            colour_ = paletteColour(n - 30);
        } else if (n >= 90 && n <= 97) {
            colour_ = paletteColour(n - 90 + 8);
        } else if (n == 39) {
            colour_ = 0;
        } else if (n == 38) {
            extended(true);
        } else if (n == 48) {
            extended(false);
        }
    }
}

void TerminalText::endLine(std::vector<ConsoleLine>& lines) {
    // The line keeps only what it holds; the buffer, grown for long lines, serves the next one.
    lines.push_back({stream_, QString(text_.constData(), text_.size()), std::move(spans_)});
    restartLine();
}

void TerminalText::restartLine() {
    text_.truncate(0);
    spans_.clear();
    cut_ = false;
}

std::vector<ConsoleLine> renderTerminalText(QByteArrayView bytes, Stream stream) {
    TerminalText text(stream);
    std::vector<ConsoleLine> lines;
    text.feed(bytes, lines);
    text.finish(lines);
    return lines;
}

} // namespace tarvolin::service
