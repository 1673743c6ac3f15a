#include "clients/Browsers.h"

#include "core/UriReference.h"

#include <QCoreApplication>

namespace tarvolin {

// Only browsers that can exist on the system are offered. A title stored on another system (Safari
// on Linux) selects nothing: the default browser serves, and the stored choice is left as it is.
const BrowserTable& browserCatalogue() {
#ifdef Q_OS_MACOS
    static const BrowserTable catalogue{{
        {QStringLiteral("Safari"), QStringLiteral("com.apple.Safari")},
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome")},
    }};
#else
    static const BrowserTable catalogue{{
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox")},
        {QStringLiteral("Chrome"), QStringLiteral("com.google.Chrome")},
        {QStringLiteral("Chromium"), QStringLiteral("org.chromium.Chromium")},
    }};
#endif
    return catalogue;
}

QString defaultBrowserTitle() {
    return QCoreApplication::translate("tarvolin::AppDelegate", "Default browser");
}

std::array<bool, 3> installedBrowsers(const BrowserTable& catalogue, const QStringList& handlerIds) {
    std::array<bool, 3> installed{};
    for (const QString& handler : handlerIds)
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            if (handler == catalogue[i].id)
                installed[i] = true;
    return installed;
}

const BrowserEntry* browserNamed(const BrowserTable& catalogue, const QString& title) {
    for (const BrowserEntry& entry : catalogue)
        if (entry.name == title)
            return &entry;
    return nullptr;
}

std::optional<QUrl> parseAddress(const QString& text) {
    QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}

// Any other scheme from the properties file could open local files or other programs, and a text
// that begins with "-" would reach the browser as a command-line flag.
namespace {

// An address may hold characters beyond ASCII where an IRI (RFC 3987) does: a host such as
// "bücher.example" is handed on as written, never turned into punycode. The bidirectional
// formatting characters, which IRIs forbid, and the noncharacters are not taken.
bool isIriCharacter(char32_t c) {
    if (c < 0xA0 || (c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return false;
    return c != 0x200E && c != 0x200F && !(c >= 0x202A && c <= 0x202E) && !(c >= 0x2066 && c <= 0x2069);
}

// The text with each IRI character in place of a letter, so the URI grammar can judge the rest.
std::optional<QString> asciiStandIn(QStringView address) {
    QString standIn;
    standIn.reserve(address.size());
    for (const char32_t c : address.toUcs4()) {
        if (c < 0x80)
            standIn.append(QChar(char16_t(c)));
        else if (isIriCharacter(c))
            standIn.append(u'a');
        else
            return std::nullopt;
    }
    return standIn;
}

} // namespace

AddressProblem addressProblem(QStringView text) {
    const std::optional<QString> standIn = asciiStandIn(text);
    if (!standIn || !formsUriReference(*standIn))
        return AddressProblem::NotWeb;
    const QStringView address(*standIn);
    const qsizetype colon = address.indexOf(u':');
    const QStringView scheme = address.left(colon);
    if (colon <= 0 ||
        (scheme.compare(u"http", Qt::CaseInsensitive) != 0 && scheme.compare(u"https", Qt::CaseInsensitive) != 0))
        return AddressProblem::NotWeb;
    QStringView rest = address.mid(colon + 1);
    if (!rest.startsWith(u"//"))
        return AddressProblem::NotWeb;
    rest = rest.mid(2);
    qsizetype authorityEnd = 0;
    while (authorityEnd < rest.size() && rest[authorityEnd] != u'/' && rest[authorityEnd] != u'?' &&
           rest[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView hostAndPort = rest.left(authorityEnd);
    if (const qsizetype at = hostAndPort.lastIndexOf(u'@'); at >= 0)
        hostAndPort = hostAndPort.mid(at + 1);
    // The grammar has checked the parts; what is left is where the host ends and the port begins.
    const qsizetype hostEnd = hostAndPort.startsWith(u'[') ? hostAndPort.indexOf(u']') + 1 : hostAndPort.indexOf(u':');
    const QStringView host = hostEnd < 0 ? hostAndPort : hostAndPort.left(hostEnd);
    if (host.isEmpty())
        return AddressProblem::NotWeb;
    if (hostEnd >= 0 && hostEnd < hostAndPort.size()) {
        const QStringView port = hostAndPort.mid(hostEnd + 1);
        qsizetype firstDigit = 0;
        while (firstDigit < port.size() && port[firstDigit] == u'0')
            ++firstDigit;
        if (port.size() - firstDigit > 5 || (!port.isEmpty() && port.mid(firstDigit).toInt() > 65535))
            return AddressProblem::PortTooLarge;
    }
    return AddressProblem::None;
}

} // namespace tarvolin
