// Feeds arbitrary bytes to the properties reader's pure part and checks what it promises.
#include "core/Properties.h"
#include "core/UriReference.h"

#include <QRegularExpression>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool holds) {
    if (!holds)
        std::abort();
}

void checkValue(const std::optional<QString>& value) {
    if (!value)
        return;
    check(tarvolin::formsUriReference(*value));
    check(!value->contains(u'\\') && !value->contains(u'\n') && !value->contains(u'\r'));
}

// The Runner's address the plain way: the reference split by the regular expression of RFC 3986,
// Appendix B, every "/tarvolin" of the path replaced.
QString plainRunnerAddress(const QString& address) {
    static const QRegularExpression parts(QStringLiteral("^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(.*)$"),
                                          QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = parts.match(address);
    check(match.hasMatch());
    return match.captured(1) + match.captured(3) +
           match.captured(5).replace(QLatin1String("/tarvolin"), QLatin1String("/runner")) + match.captured(6);
}

// The rule written the plain way: line by line from the top, each valid value replacing the last.
tarvolin::ClientAddresses reference(const QString& text) {
    tarvolin::ClientAddresses found;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals);
        QString value = line.mid(equals + 1).remove(u'\\');
        if (value.size() > tarvolin::maxAddressLength || !tarvolin::formsUriReference(value))
            continue;
        if (key == QLatin1String("MAIN_URL")) {
            found.tarvolinUrl = value;
            found.runnerUrl = plainRunnerAddress(value);
        } else if (key == QLatin1String("MAIN_SCHEDULER_URL")) {
            found.schedulerUrl = value;
        } else if (key == QLatin1String("TESTS_LOC")) {
            found.testPath = value;
        }
    }
    return found;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    tarvolin::formsUriReference(QString::fromLatin1(bytes));
    check(tarvolin::runnerAddressFor(QString::fromLatin1(bytes)) == plainRunnerAddress(QString::fromLatin1(bytes)));
    if (!tarvolin::isStrictUtf8(bytes))
        return 0;
    const QString text = QString::fromUtf8(bytes);
    tarvolin::formsUriReference(text);
    const tarvolin::ClientAddresses addresses = tarvolin::parseClientAddresses(QByteArrayView(bytes));
    // The text and the byte forms of the parser agree.
    check(addresses == tarvolin::parseClientAddresses(QStringView(text)));
    check(addresses == reference(text));
    checkValue(addresses.tarvolinUrl);
    checkValue(addresses.schedulerUrl);
    checkValue(addresses.testPath);
    check(addresses.tarvolinUrl.has_value() == addresses.runnerUrl.has_value());
    if (addresses.tarvolinUrl)
        check(*addresses.runnerUrl == tarvolin::runnerAddressFor(*addresses.tarvolinUrl));
    return 0;
}
