#include "app/Translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>

namespace tarvolin::translations {

namespace {

const QString resourceFolder = QStringLiteral(":/i18n");
const QString launcherPrefix = QStringLiteral("tarvolin_");

bool isEnglish(const QString& language) {
    return language == QLatin1String("C") || language == QLatin1String("en") ||
           language.startsWith(QLatin1String("en_"));
}

} // namespace

std::optional<QString> chooseLanguage(const QStringList& uiLanguages, const QStringList& translated) {
    for (QString wanted : uiLanguages) {
        wanted.replace(u'-', u'_');
        if (isEnglish(wanted))
            return std::nullopt; // the texts as written
        // "de_AT" is served by "de" where there is no "de_AT".
        for (QString candidate = wanted; !candidate.isEmpty();) {
            if (translated.contains(candidate))
                return candidate;
            const qsizetype cut = candidate.lastIndexOf(u'_');
            candidate = cut > 0 ? candidate.left(cut) : QString();
        }
    }
    return std::nullopt;
}

QStringList translatedLanguages() {
    QStringList languages;
    for (const QString& file : QDir(resourceFolder).entryList({launcherPrefix + QStringLiteral("*.qm")}, QDir::Files))
        languages << file.mid(launcherPrefix.size()).chopped(3);
    return languages;
}

Installed::Installed(const QStringList& uiLanguages) {
    // English, the most common case, is decided without looking at a single file.
    if (uiLanguages.isEmpty() || isEnglish(QString(uiLanguages.constFirst()).replace(u'-', u'_')))
        return;
    language_ = chooseLanguage(uiLanguages, translatedLanguages());
    if (!language_)
        return;
    if (launcher_.load(launcherPrefix + *language_, resourceFolder))
        QCoreApplication::installTranslator(&launcher_);
    // Qt's own texts (standard buttons, the folder dialog) in the same language, where Qt has them.
    if (qt_.load(QStringLiteral("qtbase_") + *language_, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qt_);
}

Installed::~Installed() {
    QCoreApplication::removeTranslator(&qt_);
    QCoreApplication::removeTranslator(&launcher_);
}

} // namespace tarvolin::translations
