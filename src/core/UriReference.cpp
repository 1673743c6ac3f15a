/*
 * Decides whether a text is a URI reference by cutting it from the outside in: fragment, query,
 * scheme, authority and last the path. formsUriReference narrows one view at each cut and hands
 * the piece to a checker with its own character set, so a delimiter left over in the wrong place
 * fails the set of the part it lands in. The helpers share no state and copy no text; the first
 * piece that does not fit ends the work with false.
 */
#include "core/UriReference.h"

// A recogniser written from the ABNF of RFC 3986, Appendix A. It only answers yes or no.
namespace tarvolin {

namespace {

// Plain ASCII ranges rather than QChar's Unicode classes: a letter such as "é" must not pass
// unless it is percent-encoded.
bool isAlpha(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
bool isHexDigit(QChar c) {
    return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isUnreserved(QChar c) {
    return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~';
}
bool isSubDelim(QChar c) {
    switch (c.unicode()) {
    case u'!':
    case u'$':
    case u'&':
    case u'\'':
    case u'(':
    case u')':
    case u'*':
    case u'+':
    case u',':
    case u';':
    case u'=':
        return true;
    default:
        return false;
    }
}

// Every character is one of `plain`, or a well-formed percent-encoding.
template <typename Plain> bool allOf(QStringView text, Plain plain) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%') {
            // The second hex digit sits at i + 2, so this keeps the reads below inside the text:
            // "%4" has size 2 and fails, "%41" has size 3 and goes on.
            if (i + 2 >= text.size())
                return false;
            if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            i += 2;
        } else if (!plain(text[i])) {
            return false;
        }
    }
    // An empty text passes, which is what lets an empty query, fragment, host or path through.
    return true;
}

bool isPchar(QChar c) {
    return isUnreserved(c) || isSubDelim(c) || c == u':' || c == u'@';
}
bool isPathChar(QChar c) {
    return isPchar(c) || c == u'/';
}
bool isQueryChar(QChar c) {
    return isPchar(c) || c == u'/' || c == u'?';
}

bool isScheme(QStringView text) {
    if (text.isEmpty() || !isAlpha(text[0]))
        return false;
    for (QChar c : text)
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return false;
    return true;
}

bool isDecOctet(QStringView text) {
    // Three digits at most also keep the value at 999 or below, so the sum cannot overflow however
    // long the input is.
    if (text.isEmpty() || text.size() > 3)
        return false;
    int value = 0;
    for (QChar c : text) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    // "0" is an octet, "01" is not.
    if (text.size() > 1 && text[0] == u'0')
        return false;
    return value <= 255;
}

// Scanned part by part rather than split, so that a long text costs no list of its parts.
bool isIPv4(QStringView text) {
    qsizetype start = 0;
    for (int part = 0; part < 4; ++part) {
        const qsizetype dot = text.indexOf(u'.', start);
        const bool last = part == 3;
        // A dot must follow each of the first three parts and none the fourth: "1.2.3" fails at
        // part 2 for want of one, "1.2.3.4.5" at part 3 for having one.
        if (last != (dot < 0))
            return false;
        if (!isDecOctet(text.sliced(start, (last ? text.size() : dot) - start)))
            return false;
        start = dot + 1;
    }
    return true;
}

bool isH16(QStringView text) {
    if (text.isEmpty() || text.size() > 4)
        return false;
    for (QChar c : text)
        if (!isHexDigit(c))
            return false;
    return true;
}

// A run of h16 groups separated by ":", the last of which may be an IPv4 address; counts the
// 16-bit pieces it stands for. It stops at the ninth piece: no address has more.
bool h16Run(QStringView text, bool mayEndInIPv4, int& pieces) {
    pieces = 0;
    // An empty run is valid with zero pieces because either side of "::" may be empty; without a
    // "::" the caller's demand for eight pieces still rejects it.
    if (text.isEmpty())
        return true;
    qsizetype start = 0;
    // True can come back with more than eight pieces, as for seven groups followed by an IPv4
    // address (7 + 2 = 9), so callers must check the count as well.
    while (pieces <= 8) {
        const qsizetype colon = text.indexOf(u':', start);
        const QStringView group = text.sliced(start, (colon < 0 ? text.size() : colon) - start);
        if (colon < 0 && mayEndInIPv4 && group.contains(u'.')) {
            if (!isIPv4(group))
                return false;
            pieces += 2;
        } else if (isH16(group)) {
            pieces += 1;
        } else {
            return false;
        }
        if (colon < 0)
            return true;
        // After a trailing ":" the next group is empty and isH16 turns it down.
        start = colon + 1;
    }
    return false;
}

bool isIPv6(QStringView text) {
    const qsizetype gap = text.indexOf(u"::");
    int pieces = 0;
    if (gap < 0)
        return h16Run(text, true, pieces) && pieces == 8;
    const QStringView head = text.left(gap);
    const QStringView tail = text.mid(gap + 2);
    if (tail.contains(u"::"))
        return false;
    int headPieces = 0;
    int tailPieces = 0;
    // Only the tail may end in an IPv4 address, since the head is always followed by "::".
    if (!h16Run(head, false, headPieces) || !h16Run(tail, true, tailPieces))
        return false;
    // The "::" stands for at least one zero group, so seven written pieces are the most:
    // "1:2:3:4:5:6:7::" passes with 7 + 0.
    return headPieces + tailPieces <= 7;
}

bool isIPvFuture(QStringView text) {
    if (text.size() < 4 || (text[0] != u'v' && text[0] != u'V'))
        return false;
    const qsizetype dot = text.indexOf(u'.');
    // Asks for at least one character on each side of the dot, after the "v"; "v1.a" is the
    // shortest form.
    if (dot < 2 || dot + 1 >= text.size())
        return false;
    for (QChar c : text.mid(1, dot - 1))
        if (!isHexDigit(c))
            return false;
    for (QChar c : text.mid(dot + 1))
        if (!isUnreserved(c) && !isSubDelim(c) && c != u':')
            return false;
    return true;
}

bool isAuthority(QStringView text) {
    // Cuts at the first "@"; a second one stays in the host, whose set does not hold it, and fails
    // there.
    const qsizetype at = text.indexOf(u'@');
    if (at >= 0) {
        if (!allOf(text.left(at), [](QChar c) { return isUnreserved(c) || isSubDelim(c) || c == u':'; }))
            return false;
        text = text.mid(at + 1);
    }
    QStringView port;
    // A bracketed literal is taken out first, because its own colons would otherwise be read as
    // the start of a port.
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return false;
        const QStringView literal = text.mid(1, close - 1);
        if (!isIPv6(literal) && !isIPvFuture(literal))
            return false;
        const QStringView rest = text.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            return false;
        port = rest.mid(1);
    } else {
        const qsizetype colon = text.indexOf(u':');
        const QStringView host = colon < 0 ? text : text.left(colon);
        if (!allOf(host, [](QChar c) { return isUnreserved(c) || isSubDelim(c); }))
            return false;
        if (colon >= 0)
            port = text.mid(colon + 1);
    }
    // Digits only, with no limit on their number or value; "host:" with an empty port passes.
    for (QChar c : port)
        if (!isDigit(c))
            return false;
    return true;
}

} // namespace

bool formsUriReference(QStringView text) {
    if (text.isEmpty())
        return false;

    // Fragment and query first: they end the part before them.
    const qsizetype hash = text.indexOf(u'#');
    // The fragment goes before the query because a "?" after the "#" belongs to the fragment. A
    // second "#" is in no set, so "a#b#c" fails.
    if (hash >= 0) {
        if (!allOf(text.mid(hash + 1), isQueryChar))
            return false;
        text = text.left(hash);
    }
    const qsizetype question = text.indexOf(u'?');
    if (question >= 0) {
        if (!allOf(text.mid(question + 1), isQueryChar))
            return false;
        text = text.left(question);
    }

    // A scheme is whatever stands before the first ":" that comes before any "/". A relative
    // reference may not have a ":" in its first segment, so such a text must have a valid scheme.
    const qsizetype colon = text.indexOf(u':');
    const qsizetype slash = text.indexOf(u'/');
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        // An empty scheme, as in ":x", fails here, while "a/b:c" never arrives because its slash
        // comes first.
        if (!isScheme(text.left(colon)))
            return false;
        text = text.mid(colon + 1);
    }

    if (text.startsWith(u"//")) {
        const QStringView rest = text.mid(2);
        const qsizetype pathStart = rest.indexOf(u'/');
        const QStringView authority = pathStart < 0 ? rest : rest.left(pathStart);
        if (!isAuthority(authority))
            return false;
        // The slash stays with the path, so what follows an authority is either empty or starts
        // with "/": "//h/p" leaves "/p".
        text = pathStart < 0 ? QStringView() : rest.mid(pathStart);
    }
    return allOf(text, isPathChar);
}

} // namespace tarvolin
