#include "core/Properties.h"

#include "core/InstallContract.h"
#include "core/UriReference.h"

#include <algorithm>
#include <cstring>

namespace tarvolin {

namespace {

// Every character that decides the parse ("=", line feed, carriage return, backslash) and every
// key is ASCII, so the lines are cut on the UTF-8 bytes; only a taken value is decoded.
bool startsWithKey(QByteArrayView line, const char* key, qsizetype keyLength) {
    return line.size() > keyLength && line[keyLength] == '=' && std::memcmp(line.data(), key, keyLength) == 0;
}

} // namespace

bool isStrictUtf8(QByteArrayView bytes) {
    return bytes.isValidUtf8();
}

// The path is found as RFC 3986 splits a reference: it ends at the first "?" or "#"; a scheme is what
// stands before the first ":" ahead of any "/"; an authority follows "//" up to the next "/". Neither
// a scheme nor an authority can hold "/tarvolin", but "//" and a host that begins with "tarvolin" do.
QString runnerAddressFor(const QString& mainAddress) {
    const QStringView text(mainAddress);
    qsizetype pathEnd = text.size();
    for (const QChar delimiter : {u'?', u'#'})
        if (const qsizetype at = text.left(pathEnd).indexOf(delimiter); at >= 0)
            pathEnd = at;
    qsizetype pathStart = 0;
    const qsizetype colon = text.left(pathEnd).indexOf(u':');
    const qsizetype slash = text.left(pathEnd).indexOf(u'/');
    if (colon > 0 && (slash < 0 || colon < slash))
        pathStart = colon + 1;
    if (text.sliced(pathStart, pathEnd - pathStart).startsWith(u"//")) {
        const qsizetype authorityEnd = text.left(pathEnd).indexOf(u'/', pathStart + 2);
        pathStart = authorityEnd < 0 ? pathEnd : authorityEnd;
    }
    QString path = mainAddress.sliced(pathStart, pathEnd - pathStart);
    path.replace(QLatin1String("/tarvolin"), QLatin1String("/runner"));
    return mainAddress.left(pathStart) + path + mainAddress.sliced(pathEnd);
}

ClientAddresses parseClientAddresses(QByteArrayView utf8) {
    struct Key {
        const char* name;
        qsizetype length;
        std::optional<QString> ClientAddresses::*target;
    };
    const Key taken[] = {
        {install::mainUrlKey, qsizetype(std::strlen(install::mainUrlKey)), &ClientAddresses::tarvolinUrl},
        {install::schedulerUrlKey, qsizetype(std::strlen(install::schedulerUrlKey)), &ClientAddresses::schedulerUrl},
        {install::testsLocationKey, qsizetype(std::strlen(install::testsLocationKey)), &ClientAddresses::testPath},
    };

    // The last occurrence of a key that forms a URL wins, so the lines are read from the end, and the
    // reading stops once every key has its value: a large file costs one pass at the most.
    ClientAddresses found;
    int missing = int(std::size(taken));
    const char* const begin = utf8.data();
    const char* lineEnd = begin + utf8.size();
    while (missing > 0) {
        const char* lineFeed =
            lineEnd == begin ? nullptr : static_cast<const char*>(memrchr(begin, '\n', size_t(lineEnd - begin)));
        const char* lineStart = lineFeed ? lineFeed + 1 : begin;
        QByteArrayView line(lineStart, lineEnd - lineStart);
        // Every taken key starts with M or T: most lines are passed over on their first byte.
        if (!line.isEmpty() && (line[0] == 'M' || line[0] == 'T')) {
            if (line.endsWith('\r'))
                line.chop(1);
            for (const Key& key : taken) {
                if (found.*key.target || !startsWithKey(line, key.name, key.length))
                    continue;
                const QByteArrayView raw = line.sliced(key.length + 1);
                // Counted before it is decoded: a value longer than an address can be costs no copy.
                if (raw.size() - std::count(raw.begin(), raw.end(), '\\') > maxAddressLength)
                    break;
                QString value = QString::fromUtf8(raw);
                value.remove(u'\\');
                if (formsUriReference(value)) {
                    if (key.target == &ClientAddresses::tarvolinUrl)
                        found.runnerUrl = runnerAddressFor(value);
                    found.*key.target = std::move(value);
                    --missing;
                }
                break;
            }
        }
        if (!lineFeed)
            break;
        lineEnd = lineFeed;
    }
    return found;
}

ClientAddresses parseClientAddresses(QStringView text) {
    return parseClientAddresses(QByteArrayView(text.toUtf8()));
}

} // namespace tarvolin
