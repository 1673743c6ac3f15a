// The macOS bundle's Info.plist as the build configures it from its template. Only a Mac runs the
// bundle, but what the file says can be read anywhere.
#include <QFile>
#include <QMap>
#include <QVersionNumber>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

struct PlistValue {
    QString type; ///< the element: string, true, false, integer, …
    QString text;
};

// The top-level dictionary of a property list in XML form; a key without a value fails the test.
QMap<QString, PlistValue> readPlist(const QString& path) {
    QMap<QString, PlistValue> values;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    QXmlStreamReader xml(&file);
    QString key;
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            const QString name = xml.name().toString();
            if (depth == 3 && name == QLatin1String("key")) {
                EXPECT_TRUE(key.isEmpty()) << "no value for " << qPrintable(key);
                key = xml.readElementText();
                --depth;
            } else if (depth == 3) {
                EXPECT_FALSE(key.isEmpty()) << "a value without a key: " << qPrintable(name);
                const bool isContainer = name == QLatin1String("dict") || name == QLatin1String("array");
                values.insert(key, {name, isContainer ? QString() : xml.readElementText()});
                if (!isContainer)
                    --depth;
                key.clear();
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    EXPECT_FALSE(xml.hasError()) << qPrintable(xml.errorString());
    EXPECT_TRUE(key.isEmpty()) << "no value for " << qPrintable(key);
    return values;
}

TEST(InfoPlist, TheBundleIsAMenuBarAppOfTheLaunchersIdentity) {
    const auto plist = readPlist(QStringLiteral(BUNDLE_INFO_PLIST));
    // The identifier is also the settings' defaults domain: com.halvex.TarvolinLauncher.
    EXPECT_EQ(plist.value(QStringLiteral("CFBundleIdentifier")).text, QStringLiteral("com.halvex.TarvolinLauncher"));
    EXPECT_EQ(plist.value(QStringLiteral("LSUIElement")).type, QStringLiteral("true")); // no Dock icon
    EXPECT_EQ(plist.value(QStringLiteral("CFBundlePackageType")).text, QStringLiteral("APPL"));
    EXPECT_EQ(plist.value(QStringLiteral("CFBundleShortVersionString")).text, QStringLiteral(PROJECT_VERSION_TEXT));
    EXPECT_EQ(plist.value(QStringLiteral("CFBundleVersion")).text, QStringLiteral(PROJECT_VERSION_TEXT));
    // Homebrew's Qt, which the bundle carries, is built for macOS 14 (the login item's app services
    // came with 13).
    const QVersionNumber minimum =
        QVersionNumber::fromString(plist.value(QStringLiteral("LSMinimumSystemVersion")).text);
    EXPECT_GE(minimum.majorVersion(), 14) << qPrintable(minimum.toString());
    for (const char* key : {"CFBundleExecutable", "CFBundleIconFile", "CFBundleName"})
        EXPECT_EQ(plist.value(QLatin1String(key)).type, QStringLiteral("string")) << key;
    // A misspelt template variable is configured into an empty text.
    for (auto value = plist.cbegin(); value != plist.cend(); ++value) {
        if (value->type == QLatin1String("string"))
            EXPECT_FALSE(value->text.trimmed().isEmpty()) << qPrintable(value.key());
        EXPECT_FALSE(value->text.contains(u'@')) << qPrintable(value.key());
    }
}

TEST(InfoPlist, ATestBinaryStaysOutOfTheDockUnderAnIdentifierOfItsOwn) {
    const auto plist = readPlist(QStringLiteral(TEST_INFO_PLIST));
    EXPECT_EQ(plist.value(QStringLiteral("LSUIElement")).type, QStringLiteral("true"));
    const QString identifier = plist.value(QStringLiteral("CFBundleIdentifier")).text;
    EXPECT_FALSE(identifier.isEmpty());
    EXPECT_NE(identifier, QStringLiteral("com.halvex.TarvolinLauncher"));
}

} // namespace
