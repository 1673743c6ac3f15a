#include "core/Properties.h"

#include "core/InstallContract.h"
#include "core/UriReference.h"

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

QString runnerAddressFor(const QString& mainAddress) {
    QString runner = mainAddress;
    return runner.replace(QLatin1String("/tarvolin"), QLatin1String("/runner"));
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
                QString value = QString::fromUtf8(line.sliced(key.length + 1));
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
