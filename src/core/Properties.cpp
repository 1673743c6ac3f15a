#include "core/Properties.h"

#include "core/InstallContract.h"
#include "core/UriReference.h"

#include <QStringDecoder>

namespace tarvolin {

std::optional<QString> decodeStrictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString runnerAddressFor(const QString& mainAddress) {
    QString runner = mainAddress;
    return runner.replace(QLatin1String("/tarvolin"), QLatin1String("/runner"));
}

ClientAddresses parseClientAddresses(QStringView text) {
    ClientAddresses found;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(start, end - start);
        start = end + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);

        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QStringView key = line.left(equals);
        std::optional<QString>* target = nullptr;
        if (key == QLatin1String(install::mainUrlKey))
            target = &found.tarvolinUrl;
        else if (key == QLatin1String(install::schedulerUrlKey))
            target = &found.schedulerUrl;
        else if (key == QLatin1String(install::testsLocationKey))
            target = &found.testPath;
        else
            continue;

        QString value = line.mid(equals + 1).toString();
        value.remove(u'\\');
        if (!formsUriReference(value))
            continue;
        if (target == &found.tarvolinUrl)
            found.runnerUrl = runnerAddressFor(value);
        *target = std::move(value);
    }
    return found;
}

} // namespace tarvolin
