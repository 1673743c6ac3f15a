#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

#include <optional>

namespace tarvolin::translations {

/// The language to show the launcher in, for the user's languages in the order they are wanted
/// (as QLocale::uiLanguages gives them): the first that the launcher has a translation for, or
/// nothing when English (the launcher's own language) or the C locale comes first or none fits.
std::optional<QString> chooseLanguage(const QStringList& uiLanguages, const QStringList& translated);

/// The languages the launcher carries a translation for, as the names of its translation files give them.
QStringList translatedLanguages();

/// The launcher's translation and Qt's own for the user's languages, installed for the life of the
/// object. In English nothing is loaded at all.
class Installed final {
public:
    explicit Installed(const QStringList& uiLanguages);
    ~Installed();
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

    /// The language shown, or nothing for English.
    const std::optional<QString>& language() const { return language_; }

private:
    std::optional<QString> language_;
    QTranslator launcher_;
    QTranslator qt_;
};

} // namespace tarvolin::translations
